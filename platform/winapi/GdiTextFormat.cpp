// Formatted text: DrawText (lines, word breaks, tabs, prefixes, ellipses,
// alignment) and tabbed text.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/winapi/GdiTextInternal.h"
#include "platform/winapi/WinGdi.h"

namespace gdi_text {
namespace gdi_text_format {

// A line of text with the byte offsets of its prefixed (underlined) characters.
struct Line {
  std::string Text;
  std::vector<int32_t> Marks;
};

// Tab stops in device pixels relative to the start of the line.
struct TabStops {
  double Interval = 0;           // regular stops every Interval
  std::vector<double> Positions; // explicit stops; after the last, regular stops
  double Next(double x) const {
    for (double p : Positions)
      if (p > x) return p;
    double base = Positions.empty() ? 0 : Positions.back();
    if (Interval <= 0) return x;
    double k = std::floor((x - base) / Interval) + 1;
    return base + k * Interval;
  }
};

// A piece of a line between tabs and where it starts (device pixels from the line start).
struct Segment {
  int32_t Start = 0, Length = 0;
  double X = 0;
};

class Measurer {
 public:
  Measurer(FontContext& fc, bool expandTabs, TabStops tabs) : Fc(fc), ExpandTabs(expandTabs), Tabs(std::move(tabs)) {}

  // Width in device pixels of s[0, len), tabs expanded when asked.
  double Width(const std::string& s, size_t len = std::string::npos) {
    double x = 0;
    Layout(s, len, &x, nullptr);
    return x;
  }

  std::vector<Segment> Segments(const std::string& s) {
    std::vector<Segment> segs;
    double x = 0;
    Layout(s, std::string::npos, &x, &segs);
    return segs;
  }

  FontContext& Fc;

 private:
  void Layout(const std::string& s, size_t len, double* end, std::vector<Segment>* segs) {
    len = std::min(len, s.size());
    double x = 0;
    int32_t i = 0;
    const int32_t n = static_cast<int32_t>(len);
    Segment cur;
    while (i < n) {
      int32_t at = i;
      uint32_t cp = FontEngine::NextChar(s.data(), n, i);
      if (cp == '\t' && ExpandTabs) {
        if (segs) {
          cur.Length = at - cur.Start;
          segs->push_back(cur);
        }
        x = Tabs.Next(x);
        cur = Segment{i, 0, x};
        continue;
      }
      x += Fc.Inst->Advance(cp) + Fc.CharExtra;
    }
    if (segs) {
      cur.Length = n - cur.Start;
      segs->push_back(cur);
    }
    *end = x;
  }

  bool ExpandTabs;
  TabStops Tabs;
};

// Strips & prefixes: "&&" is a literal '&', "&c" marks c.
Line StripPrefixes(const std::string& s, bool keepMarks) {
  Line out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        out.Text += '&';
        ++i;
        continue;
      }
      if (i + 1 < s.size() && keepMarks) out.Marks.push_back(static_cast<int32_t>(out.Text.size()));
      continue;  // a lone trailing '&' shows nothing
    }
    out.Text += s[i];
  }
  return out;
}

Line Sub(const Line& l, size_t from, size_t to) {
  Line r;
  r.Text = l.Text.substr(from, to - from);
  for (int32_t m : l.Marks)
    if (m >= static_cast<int32_t>(from) && m < static_cast<int32_t>(to)) r.Marks.push_back(m - static_cast<int32_t>(from));
  return r;
}

// Byte offset of each character boundary of s (0 and s.size() included).
std::vector<size_t> Boundaries(const std::string& s) {
  std::vector<size_t> b{0};
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  while (i < n) {
    FontEngine::NextChar(s.data(), n, i);
    b.push_back(static_cast<size_t>(i));
  }
  return b;
}

bool IsBlank(char c) { return c == ' '; }

// Word-wraps one paragraph into lines no wider than width (device pixels). A
// word wider than the line stays whole unless breakWords is set.
std::vector<Line> Wrap(const Line& para, Measurer& ms, double width, bool breakWords) {
  std::vector<Line> lines;
  const std::string& t = para.Text;
  auto trimmedEnd = [&](size_t from, size_t to) {
    while (to > from && IsBlank(t[to - 1])) --to;
    return to;
  };
  auto skipBlanks = [&](size_t at) {
    while (at < t.size() && IsBlank(t[at])) ++at;
    return at;
  };
  size_t lineStart = 0, pos = 0;
  size_t lastFit = std::string::npos;  // end of the last word that fits on the current line
  while (pos < t.size()) {
    // The next word: blanks, then a run of non-blanks.
    size_t wEnd = skipBlanks(pos);
    while (wEnd < t.size() && !IsBlank(t[wEnd])) ++wEnd;
    if (ms.Width(t.substr(lineStart, trimmedEnd(lineStart, wEnd) - lineStart)) <= width) {
      lastFit = wEnd;
      pos = wEnd;
      continue;
    }
    if (lastFit != std::string::npos) {
      // End the line after the last word that fitted; the blanks at the break vanish.
      lines.push_back(Sub(para, lineStart, trimmedEnd(lineStart, lastFit)));
    } else if (breakWords) {
      // A word wider than the line: break it at the last character that fits
      // (at least one character per line).
      std::string word = t.substr(lineStart, wEnd - lineStart);
      std::vector<size_t> b = Boundaries(word);
      size_t k = 1;
      while (k + 1 < b.size() && ms.Width(word, b[k + 1]) <= width) ++k;
      lines.push_back(Sub(para, lineStart, lineStart + b[k]));
      lineStart += b[k];
      pos = lineStart;
      continue;
    } else {
      // A word wider than the line stays whole and overhangs.
      lines.push_back(Sub(para, lineStart, wEnd));
      lastFit = wEnd;
    }
    lineStart = skipBlanks(lastFit);
    pos = lineStart;
    lastFit = std::string::npos;
    if (lineStart >= t.size()) return lines;
  }
  lines.push_back(Sub(para, lineStart, trimmedEnd(lineStart, t.size())));
  return lines;
}

// Cuts the end of a line and adds "..." so that it fits width.
Line EndEllipsis(const Line& l, Measurer& ms, double width) {
  std::vector<size_t> b = Boundaries(l.Text);
  for (size_t k = b.size(); k-- > 0;) {
    Line r = Sub(l, 0, b[k]);
    r.Text += "...";
    if (ms.Width(r.Text) <= width || k == 0) return r;
  }
  return l;
}

// Replaces characters before the last path separator with "..." so that the
// file name stays whole; falls back to an end ellipsis when even that fails.
Line PathEllipsis(const Line& l, Measurer& ms, double width) {
  size_t sep = l.Text.find_last_of("\\/");
  if (sep == std::string::npos) return EndEllipsis(l, ms, width);
  Line tail = Sub(l, sep, l.Text.size());
  Line head = Sub(l, 0, sep);
  std::vector<size_t> b = Boundaries(head.Text);
  for (size_t k = b.size(); k-- > 0;) {
    Line r = Sub(head, 0, b[k]);
    r.Text += "...";
    for (int32_t m : tail.Marks) r.Marks.push_back(m + static_cast<int32_t>(r.Text.size()));
    r.Text += tail.Text;
    if (ms.Width(r.Text) <= width) return r;
  }
  Line r;
  r.Text = "...";
  for (int32_t m : tail.Marks) r.Marks.push_back(m + 3);
  r.Text += tail.Text;
  return EndEllipsis(r, ms, width);
}

int DoDrawText(gdi::GdiDC& dc, const char* text, int count, RECT* rc, UINT format, DRAWTEXTPARAMS* params) {
  FontContext fc;
  if (!Realize(dc, fc)) return 0;
  const FontEngine::FontMetrics& m = fc.Inst->Metrics();

  // With DT_TABSTOP the second byte of the format is the tab length, not flags.
  int tabChars = 8;
  if (format & DT_TABSTOP) {
    tabChars = static_cast<int>((format >> 8) & 0xFF);
    format &= ~0xFF00u;
  }
  if (params && params->iTabLength > 0) tabChars = params->iTabLength;
  const int leftMargin = params ? params->iLeftMargin : 0;
  const int rightMargin = params ? params->iRightMargin : 0;

  const bool single = (format & DT_SINGLELINE) != 0;
  TabStops tabs;
  tabs.Interval = static_cast<double>(tabChars) * m.AveCharWidth;
  Measurer ms(fc, (format & DT_EXPANDTABS) != 0, tabs);

  std::string s(text, static_cast<size_t>(count));
  const bool prefixes = !(format & DT_NOPREFIX);
  Line all = prefixes ? StripPrefixes(s, !(format & DT_HIDEPREFIX)) : Line{s, {}};

  RECT box = *rc;
  box.Left += leftMargin;
  box.Right -= rightMargin;
  const double widthDev = std::max(0, box.Right - box.Left) * fc.SX;

  // Paragraphs, then lines.
  std::vector<Line> paras;
  if (single) {
    paras.push_back(all);
  } else {
    size_t start = 0;
    for (size_t i = 0; i <= all.Text.size(); ++i) {
      if (i == all.Text.size() || all.Text[i] == '\r' || all.Text[i] == '\n') {
        paras.push_back(Sub(all, start, i));
        if (i < all.Text.size() && all.Text[i] == '\r' && i + 1 < all.Text.size() && all.Text[i + 1] == '\n') ++i;
        start = i + 1;
      }
    }
  }
  std::vector<Line> lines;
  for (const Line& p : paras) {
    if ((format & DT_WORDBREAK) && !single) {
      std::vector<Line> w = Wrap(p, ms, widthDev, (format & DT_EDITCONTROL) != 0);
      lines.insert(lines.end(), w.begin(), w.end());
    } else {
      lines.push_back(p);
    }
  }
  const bool ellipsis = (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) != 0;
  if (ellipsis) {
    for (Line& l : lines) {
      if (ms.Width(l.Text) <= widthDev) continue;
      l = (format & DT_PATH_ELLIPSIS) ? PathEllipsis(l, ms, widthDev) : EndEllipsis(l, ms, widthDev);
    }
  }

  const int32_t lineH = LogicalY(fc, m.Height + ((format & DT_EXTERNALLEADING) ? m.ExternalLeading : 0));
  const int32_t totalH = lineH * static_cast<int32_t>(lines.size());
  int32_t maxW = 0;
  std::vector<int32_t> widths;
  for (const Line& l : lines) {
    widths.push_back(LogicalX(fc, ms.Width(l.Text)));
    maxW = std::max(maxW, widths.back());
  }

  int32_t top = box.Top;
  if (single && (format & DT_VCENTER)) top = box.Top + (box.Bottom - box.Top - lineH) / 2;
  else if (single && (format & DT_BOTTOM)) top = box.Bottom - lineH;
  const int result = (single && (format & (DT_VCENTER | DT_BOTTOM))) ? top - rc->Top + totalH : totalH;

  if (params) params->uiLengthDrawn = static_cast<UINT>(count);
  if (format & DT_CALCRECT) {
    rc->Right = rc->Left + leftMargin + maxW + rightMargin;
    rc->Bottom = rc->Top + totalH;
    return result == 0 && lines.empty() ? 0 : result;
  }

  // Lines are drawn top-left aligned from the computed positions; the DC's
  // own alignment is put back afterwards.
  const UINT savedAlign = dc.S.TextAlign;
  dc.S.TextAlign = TA_LEFT | TA_TOP;
  const RECT* clip = (format & DT_NOCLIP) ? nullptr : rc;
  const UINT options = clip ? ETO_CLIPPED : 0;
  const bool drawText = !(format & DT_PREFIXONLY);
  const int32_t ulTop = LogicalY(fc, m.Ascent + m.UnderlinePosition);
  const int32_t ulH = std::max(1, LogicalY(fc, m.UnderlineThickness));
  int32_t y = top;
  try {
    for (size_t li = 0; li < lines.size(); ++li, y += lineH) {
      // Like an edit control, a last line that would show only in part is left out.
      if ((format & DT_EDITCONTROL) && li > 0 && y + lineH > box.Bottom) break;
      const Line& l = lines[li];
      int32_t x = box.Left;
      if (format & DT_CENTER) x = box.Left + (box.Right - box.Left - widths[li]) / 2;
      else if (format & DT_RIGHT) x = box.Right - widths[li];
      if (drawText) {
        for (const Segment& seg : ms.Segments(l.Text)) {
          if (seg.Length == 0) continue;
          dc.TextRun(x + LogicalX(fc, seg.X), y, options, clip, l.Text.data() + seg.Start, seg.Length, nullptr);
        }
      }
      for (int32_t mark : l.Marks) {
        int32_t i = mark;
        FontEngine::NextChar(l.Text.data(), static_cast<int32_t>(l.Text.size()), i);
        int32_t x0 = x + LogicalX(fc, ms.Width(l.Text, static_cast<size_t>(mark)));
        int32_t x1 = x + LogicalX(fc, ms.Width(l.Text, static_cast<size_t>(i)));
        FillLogicalRect(dc, RECT(x0, y + ulTop, x1, y + ulTop + ulH), clip);
      }
    }
  } catch (...) {
    dc.S.TextAlign = savedAlign;
    throw;
  }
  dc.S.TextAlign = savedAlign;
  return result;
}

}  // namespace gdi_text_format
}  // namespace gdi_text

int DrawTextEx(HDC hdc, LPCSTR text, int count, RECT* rc, UINT format, DRAWTEXTPARAMS* params) {
  using namespace gdi_text;
  using namespace gdi_text::gdi_text_format;
  if (!rc || (count != 0 && !text) || count < -1) return 0;
  if (count == -1) count = static_cast<int>(std::strlen(text));
  gdi::DCPtr dc = gdi::LookupDC(hdc);
  if (!dc) return 0;
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  try {
    return DoDrawText(*dc, count ? text : "", count, rc, format, params);
  } catch (const std::exception&) {
    return 0;
  }
}

int DrawText(HDC hdc, LPCSTR text, int count, RECT* rc, UINT format) {
  return DrawTextEx(hdc, text, count, rc, format, nullptr);
}

namespace gdi_text {
namespace gdi_text_format {

// Lays out tabbed text; draws it when draw is set. Returns MAKELONG(cx, cy).
DWORD Tabbed(HDC hdc, int x, int y, LPCSTR text, int count, int nTabs, const INT* tabs, int tabOrigin, bool draw) {
  if (count < 0 || (count > 0 && !text) || nTabs < 0) return 0;
  gdi::DCPtr dc = gdi::LookupDC(hdc);
  if (!dc) return 0;
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  try {
    FontContext fc;
    if (!Realize(*dc, fc)) return 0;
    const FontEngine::FontMetrics& m = fc.Inst->Metrics();
    TabStops stops;
    stops.Interval = 8.0 * m.AveCharWidth;
    if (tabs && nTabs == 1) {
      if (tabs[0] != 0) stops.Interval = std::fabs(static_cast<double>(tabs[0])) * fc.SX;
    } else if (tabs && nTabs > 1) {
      // Stops are measured from tabOrigin; the run starts at x.
      double shift = (x - tabOrigin) * fc.SX;
      for (int i = 0; i < nTabs; ++i) stops.Positions.push_back(std::fabs(static_cast<double>(tabs[i])) * fc.SX - shift);
      std::sort(stops.Positions.begin(), stops.Positions.end());
    }
    Measurer ms(fc, true, stops);
    std::string s(text ? text : "", static_cast<size_t>(count));
    double width = ms.Width(s);
    const int32_t cx = LogicalX(fc, width), cy = LogicalY(fc, m.Height);
    if (draw) {
      const UINT align = dc->S.TextAlign;
      POINT ref = (align & TA_UPDATECP) ? dc->S.CurrentPos : POINT(x, y);
      int32_t start = ref.X;
      if ((align & TA_CENTER) == TA_RIGHT) start -= cx;
      else if ((align & TA_CENTER) == TA_CENTER) start -= cx / 2;
      dc->S.TextAlign = align & TA_BASELINE;
      for (const Segment& seg : ms.Segments(s)) {
        if (seg.Length == 0) continue;
        dc->TextRun(start + LogicalX(fc, seg.X), ref.Y, 0, nullptr, s.data() + seg.Start, seg.Length, nullptr);
      }
      dc->S.TextAlign = align;
      if (align & TA_UPDATECP) {
        if ((align & TA_CENTER) == TA_LEFT) dc->S.CurrentPos.X = ref.X + cx;
        else if ((align & TA_CENTER) == TA_RIGHT) dc->S.CurrentPos.X = ref.X - cx;
      }
    }
    return MAKELONG(static_cast<WORD>(std::clamp(cx, 0, 0xFFFF)), static_cast<WORD>(std::clamp(cy, 0, 0xFFFF)));
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace gdi_text_format
}  // namespace gdi_text

LONG TabbedTextOut(HDC hdc, int x, int y, LPCSTR text, int count, int nTabPositions, const INT* tabPositions,
                   int tabOrigin) {
  return static_cast<LONG>(gdi_text::gdi_text_format::Tabbed(hdc, x, y, text, count, nTabPositions, tabPositions, tabOrigin, true));
}

DWORD GetTabbedTextExtent(HDC hdc, LPCSTR text, int count, int nTabPositions, const INT* tabPositions) {
  return gdi_text::gdi_text_format::Tabbed(hdc, 0, 0, text, count, nTabPositions, tabPositions, 0, false);
}
