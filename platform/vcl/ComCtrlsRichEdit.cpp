// The rich edit and its RTF reader and writer.
#include <algorithm>
#include <cstdio>

#include "platform/vcl/ComCtrls.h"
#include "platform/winapi/WinText.h"

namespace ComCtrlsRichEditImpl {

// An empty text has 0 lines. CR LF, a lone CR and a lone LF each count as one break, and a
// trailing break opens one more empty line, so "a\r\n" gives 2.
int32_t CountLines(const std::string& t) {
  if (t.empty()) return 0;
  int32_t n = 1;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r') {
      ++n;
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else if (t[i] == '\n') {
      ++n;
    }
  }
  return n;
}

// The text goes to Windows-1252 first, so each character is one byte and matches the \ansicpg1252
// that ToRtf declares. Bytes outside printable ASCII become hex escapes: é is byte E9 and is
// written as \'e9.
std::string EscapeRtf(const std::string& utf8) {
  std::string bytes = Utf8ToCp1252(utf8), r;
  // The byte must be unsigned: a signed char of 0x80 or more would be negative, miss the range
  // test and print as a long sign-extended number.
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '{' || c == '}') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c == '\t') {
      // The space ends the control word and is not text; FromRtf consumes it again.
      r += "\\tab ";
    } else if (c >= 0x80 || c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\'%02x", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

}  // namespace ComCtrlsRichEditImpl

// ---------------------------------------------------------------------------
// Attributes: the whole text shares the control's font.

std::string TTextAttributes::Name() const { return FOwner->Font()->Name(); }
void TTextAttributes::SetName(const std::string& Value) { FOwner->Font()->SetName(Value); }
int32_t TTextAttributes::Size() const { return FOwner->Font()->Size(); }
void TTextAttributes::SetSize(int32_t Value) { FOwner->Font()->SetSize(Value); }
int32_t TTextAttributes::Height() const { return FOwner->Font()->Height(); }
void TTextAttributes::SetHeight(int32_t Value) { FOwner->Font()->SetHeight(Value); }
TColor TTextAttributes::Color() const { return FOwner->Font()->Color(); }
void TTextAttributes::SetColor(TColor Value) { FOwner->Font()->SetColor(Value); }
TFontStyles TTextAttributes::Style() const { return FOwner->Font()->Style(); }
void TTextAttributes::SetStyle(TFontStyles Value) { FOwner->Font()->SetStyle(Value); }
void TTextAttributes::Assign(TFont* Font) { FOwner->Font()->Assign(Font); }
void TTextAttributes::AssignTo(TFont* Font) const { Font->Assign(FOwner->Font()); }

// The line holding the start of the selection decides, even when the selection spans lines with
// other alignments.
TAlignment TParaAttributes::Alignment() const {
  return FOwner->LineAlignment(FOwner->LineOfChar(FOwner->SelStart()));
}

// Alignment belongs to whole lines, so each line touched from the selection's start to its end is
// set. With nothing selected, first equals last and just the caret's line changes.
void TParaAttributes::SetAlignment(TAlignment Value) {
  int32_t first = FOwner->LineOfChar(FOwner->SelStart());
  int32_t last = FOwner->LineOfChar(FOwner->SelStart() + FOwner->SelLength());
  for (int32_t l = first; l <= last; ++l) FOwner->SetLineAlignment(l, Value);
}

// ---------------------------------------------------------------------------

TRichEditStrings::TRichEditStrings(TRichEdit* Edit) : TMemoStrings(Edit), FEdit(Edit) {}

// Reads from the stream's current position to its end. With PlainText off, the first five bytes
// decide whether the RTF reader or the inherited plain text loader takes the data.
void TRichEditStrings::LoadFromStream(TStream* Stream) {
  int64_t n = Stream->Size() - Stream->Position();
  if (n < 0) n = 0;
  std::string bytes(static_cast<size_t>(n), '\0');
  if (n > 0) Stream->ReadBuffer(bytes.data(), n);
  if (!FEdit->PlainText && bytes.compare(0, 5, "{\\rtf") == 0) {
    FEdit->FromRtf(bytes);
    return;
  }
  // Plain text is UTF-8, or Windows-1252 when it is not valid UTF-8.
  if (!IsValidUtf8(bytes)) bytes = Cp1252ToUtf8(bytes);
  // The inherited loader takes a stream, so the bytes, by now UTF-8, are wrapped in one.
  TStringStream s(bytes);
  TMemoStrings::LoadFromStream(&s);
}

void TRichEditStrings::SaveToStream(TStream* Stream) const {
  if (FEdit->PlainText) {
    TMemoStrings::SaveToStream(Stream);
    return;
  }
  std::string rtf = FEdit->ToRtf();
  Stream->WriteBuffer(rtf.data(), static_cast<int64_t>(rtf.size()));
}

TRichEdit::TRichEdit(TComponent* AOwner)
    : TCustomMemo(AOwner),
      FSelAttributes(std::make_unique<TTextAttributes>(this)),
      FDefAttributes(std::make_unique<TTextAttributes>(this)),
      FParagraph(std::make_unique<TParaAttributes>(this)) {
  // Swaps in the strings object whose stream methods know RTF. Both attribute objects made above
  // point at this control, so a change through either shows in the other.
  ReplaceLines(std::make_unique<TRichEditStrings>(this));
}

TRichEdit::~TRichEdit() = default;

// FAlign may be shorter than the text; a line without an entry reads as left-justified.
TAlignment TRichEdit::LineAlignment(int32_t Line) const {
  return Line >= 0 && Line < static_cast<int32_t>(FAlign.size()) ? FAlign[Line] : taLeftJustify;
}

void TRichEdit::SetLineAlignment(int32_t Line, TAlignment Value) {
  if (Line < 0) return;
  if (Line >= static_cast<int32_t>(FAlign.size())) FAlign.resize(Line + 1, taLeftJustify);
  FAlign[Line] = Value;
  Invalidate();
}

int32_t TRichEdit::LineOfChar(int32_t CharPos) const {
  // Positions count code points, a CR LF pair as two.
  int32_t line = 0, pos = 0;
  const std::string& t = Text();
  for (size_t i = 0; i < t.size() && pos < CharPos; ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    // UTF-8 continuation bytes are passed over, so a character of several bytes advances pos once.
    if ((c & 0xC0) == 0x80) continue;
    if (c == '\n' || (c == '\r' && !(i + 1 < t.size() && t[i + 1] == '\n'))) ++line;
    ++pos;
  }
  return line;
}

void TRichEdit::WndProc(TMessage& Message) {
  if (Message.Msg == CM_TEXTCHANGED) {
    // Alignments follow the lines: lines added or removed at the caret
    // shift the alignments after it.
    int32_t now = ComCtrlsRichEditImpl::CountLines(Text());
    // An edit that keeps the number of lines leaves the alignments alone.
    if (now != FLineCount) {
      int32_t at = std::min<int32_t>(LineOfChar(SelStart()), static_cast<int32_t>(FAlign.size()));
      if (now > FLineCount && at <= static_cast<int32_t>(FAlign.size()))
        FAlign.insert(FAlign.begin() + at, now - FLineCount, LineAlignment(at > 0 ? at - 1 : 0));
      FAlign.resize(std::max(now, 0), taLeftJustify);
      FLineCount = now;
    }
  }
  TCustomMemo::WndProc(Message);
}

// Writes a one-font, one-colour document in which each line is a paragraph repeating the full
// format, since just the alignment differs between lines.
std::string TRichEdit::ToRtf() const {
  TFont* f = Font();
  // The colour table holds plain red, green and blue parts, so a system colour has to be resolved
  // first.
  TColor c = ColorToRGB(f->Color());
  std::string r = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 " +
                  ComCtrlsRichEditImpl::EscapeRtf(f->Name()) + ";}}";
  char buf[96];
  // The lone semicolon is entry 0, the default colour. The font's colour is therefore entry 1,
  // which the \cf1 below selects.
  std::snprintf(buf, sizeof buf, "{\\colortbl ;\\red%u\\green%u\\blue%u;}", GetRValue(c), GetGValue(c), GetBValue(c));
  r += buf;
  r += "\\viewkind4\\uc1";
  std::string style;
  if (f->Style().Contains(fsBold)) style += "\\b";
  if (f->Style().Contains(fsItalic)) style += "\\i";
  if (f->Style().Contains(fsUnderline)) style += "\\ul";
  if (f->Style().Contains(fsStrikeOut)) style += "\\strike";
  int32_t n = Lines()->Count();
  // An empty text still writes one formatted paragraph; the i < n test below keeps it from asking
  // for a line that does not exist.
  for (int32_t i = 0; i < std::max(n, 1); ++i) {
    TAlignment a = LineAlignment(i);
    // \pard resets the paragraph to left, so a left-justified line needs no alignment word of its
    // own.
    r += "\\pard";
    if (a == taCenter) r += "\\qc";
    if (a == taRightJustify) r += "\\qr";
    // \fs counts half points, so size 10 is written as \fs20. The closing space ends the control
    // word and keeps it apart from the line's text.
    r += "\\cf1" + style + "\\f0\\fs" + std::to_string(std::max(f->Size(), 1) * 2) + " ";
    if (i < n) r += ComCtrlsRichEditImpl::EscapeRtf(Lines()->Get(i));
    r += "\\par\r\n";
  }
  r += "}\r\n";
  return r;
}

// Parses in one pass into local lists and touches the control only after the whole input has been
// accepted, so a parse error raises EConvertError and leaves the text and font as they were. The
// control has one font, so the format at the first piece of text is applied to everything.
void TRichEdit::FromRtf(const std::string& Rtf) {
  // Character format of one group. An opening brace copies it and the closing brace drops the
  // copy, which restores the outer format. Size2 is in half points, so 24 means 12 points.
  struct State {
    bool Bold = false, Italic = false, Underline = false, Strike = false;
    int32_t Font = 0, Size2 = 24, Color = 0;
    bool Skip = false;
  };
  std::vector<State> stack{State{}};
  std::vector<std::string> fonts;
  std::vector<TColor> colors;
  // lines and aligns stay the same length; their last entries are the paragraph still being read.
  std::vector<std::string> lines{""};
  std::vector<TAlignment> aligns{taLeftJustify};
  TAlignment para = taLeftJustify;
  bool haveFormat = false;
  State first;
  enum Dest { dText, dFontTable, dColorTable } dest = dText;
  // Holds the destination outside each open group, so a font or colour table ends with the group
  // that started it.
  std::vector<Dest> destStack{dText};
  std::string fontName;
  // -1 means the component has not been given since the last semicolon, which tells an empty
  // colour entry from black.
  int cr = -1, cg = -1, cb = -1;
  size_t i = 0;
  const size_t n = Rtf.size();
  int32_t ucSkip = 1, pendingSkip = 0;
  auto fail = [] { throw EConvertError("Invalid RTF text"); };
  // Takes one decoded character and routes it by destination. The order matters: text in a skipped
  // group must not use up pendingSkip, and a dropped fallback must not set the first format.
  auto emit = [&](const std::string& bytes) {
    State& s = stack.back();
    if (s.Skip) return;
    if (pendingSkip > 0) {
      --pendingSkip;
      return;
    }
    if (dest == dFontTable) {
      fontName += bytes;
      return;
    }
    if (dest != dText) return;
    if (!haveFormat) {
      first = s;
      haveFormat = true;
    }
    lines.back() += Cp1252ToUtf8(bytes);
  };
  while (i < n) {
    char ch = Rtf[i];
    if (ch == '{') {
      // Limits nesting to 1000 open groups, so hostile or damaged input cannot grow the stacks
      // without end.
      if (stack.size() > 1000) fail();
      stack.push_back(stack.back());
      destStack.push_back(dest);
      ++i;
      continue;
    }
    if (ch == '}') {
      // The bottom state belongs to no group and must stay, because stack.back() is used
      // throughout.
      if (stack.size() <= 1) fail();
      // Keeps a font name whose group closes without a semicolon; after a semicolon the name is
      // already stored and empty.
      if (dest == dFontTable && !fontName.empty()) {
        if (!fontName.empty() && fontName.back() == ';') fontName.pop_back();
        fonts.push_back(fontName);
        fontName.clear();
      }
      stack.pop_back();
      dest = destStack.back();
      destStack.pop_back();
      ++i;
      continue;
    }
    // Line breaks in the RTF source are layout only; \par and \line make the real ones.
    if (ch == '\r' || ch == '\n') {
      ++i;
      continue;
    }
    if (ch != '\\') {
      if (dest == dColorTable && ch == ';') {
        // For ";\red0\green0\blue255;" the first semicolon stores clDefault as entry 0 and the
        // second stores blue as entry 1.
        colors.push_back(cr < 0 ? clDefault : TColor(RGB(cr, cg, cb)));
        cr = cg = cb = -1;
      } else if (dest == dFontTable && ch == ';') {
        fonts.push_back(fontName);
        fontName.clear();
      } else {
        emit(std::string(1, ch));
      }
      ++i;
      continue;
    }
    // A control word or symbol.
    if (++i >= n) fail();
    char c = Rtf[i];
    if (c == '\\' || c == '{' || c == '}') {
      emit(std::string(1, c));
      ++i;
      continue;
    }
    if (c == '\'') {
      if (i + 2 >= n) fail();
      int v = 0;
      if (std::sscanf(Rtf.substr(i + 1, 2).c_str(), "%2x", &v) != 1) fail();
      emit(std::string(1, static_cast<char>(v)));
      i += 3;
      continue;
    }
    if (c == '*') {
      // The flag is copied into nested groups, so everything up to the end of this group is
      // dropped.
      stack.back().Skip = true;
      ++i;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++i;  // other control symbols (\~, \-, \_) carry nothing we keep
      continue;
    }
    std::string word;
    while (i < n && std::isalpha(static_cast<unsigned char>(Rtf[i])) && word.size() < 32) word += Rtf[i++];
    bool hasArg = false;
    long arg = 0;
    bool neg = false;
    if (i < n && Rtf[i] == '-') {
      neg = true;
      ++i;
    }
    int digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(Rtf[i])) && digits < 10) {
      arg = arg * 10 + (Rtf[i++] - '0');
      hasArg = true;
      ++digits;
    }
    if (neg) arg = -arg;
    // One space after a control word is its delimiter, not text; a second space would be kept.
    if (i < n && Rtf[i] == ' ') ++i;
    State& s = stack.back();
    // A switch without a number turns on, as does a nonzero one: \b and \b1 set bold, \b0 clears
    // it.
    auto on = [&](bool dflt) { return hasArg ? arg != 0 : dflt; };
    if (word == "fonttbl") dest = dFontTable;
    else if (word == "colortbl") dest = dColorTable;
    else if (word == "stylesheet" || word == "info" || word == "pict" || word == "header" || word == "footer")
      s.Skip = true;
    else if (word == "red") cr = static_cast<int>(std::clamp(arg, 0L, 255L));
    else if (word == "green") cg = static_cast<int>(std::clamp(arg, 0L, 255L));
    else if (word == "blue") cb = static_cast<int>(std::clamp(arg, 0L, 255L));
    else if (word == "b") s.Bold = on(true);
    else if (word == "i") s.Italic = on(true);
    else if (word == "ul") s.Underline = on(true);
    else if (word == "ulnone") s.Underline = false;
    else if (word == "strike") s.Strike = on(true);
    else if (word == "f") s.Font = static_cast<int32_t>(arg);
    else if (word == "fs") s.Size2 = static_cast<int32_t>(std::clamp(arg, 2L, 3276L));
    else if (word == "cf") s.Color = static_cast<int32_t>(arg);
    else if (word == "plain") s = State{};
    else if (word == "pard") para = taLeftJustify;
    else if (word == "ql" || word == "qj") para = taLeftJustify;
    else if (word == "qc") para = taCenter;
    else if (word == "qr") para = taRightJustify;
    else if (word == "uc") ucSkip = static_cast<int32_t>(std::clamp(arg, 0L, 10L));
    else if (word == "u" && dest == dText && !s.Skip) {
      // The argument may be written as a signed 16-bit number: -4096 becomes 61440, or F000 in
      // hex, which is encoded as EF 80 80.
      char32_t cp = static_cast<char32_t>(arg < 0 ? arg + 65536 : arg);
      std::string u8;
      if (cp < 0x80) u8 = std::string(1, static_cast<char>(cp));
      else if (cp < 0x800) u8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
      else u8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
      // The character is already UTF-8 and bypasses emit with its Windows-1252 conversion, so the
      // first format has to be recorded here as well.
      if (!haveFormat) {
        first = s;
        haveFormat = true;
      }
      lines.back() += u8;
      pendingSkip = ucSkip;
    } else if ((word == "par" || word == "line") && dest == dText && !s.Skip) {
      // The alignment is stored when the paragraph ends, as its word may come after some of the
      // text. The next paragraph starts with the same one until \pard or another alignment word.
      aligns.back() = para;
      lines.emplace_back();
      aligns.push_back(para);
    } else if (word == "tab") emit("\t");
  }
  if (stack.size() != 1) fail();
  aligns.back() = para;
  // A final paragraph mark ends the text rather than starting an empty line.
  if (lines.size() > 1 && lines.back().empty()) {
    lines.pop_back();
    aligns.pop_back();
  }
  TFont* font = Font();
  if (haveFormat) {
    // A font number outside the table leaves the control's font name unchanged.
    if (first.Font >= 0 && first.Font < static_cast<int32_t>(fonts.size())) {
      std::string name = fonts[first.Font];
      while (!name.empty() && name.front() == ' ') name.erase(name.begin());
      if (!name.empty()) font->SetName(name);
    }
    // Halves round down, so \fs21 gives size 10.
    font->SetSize(first.Size2 / 2);
    if (first.Color > 0 && first.Color < static_cast<int32_t>(colors.size()) && colors[first.Color] != clDefault)
      font->SetColor(colors[first.Color]);
    // The set is built from empty and replaces the old style, so styles absent from the first text
    // are turned off.
    TFontStyles st;
    if (first.Bold) st.Include(fsBold);
    if (first.Italic) st.Include(fsItalic);
    if (first.Underline) st.Include(fsUnderline);
    if (first.Strike) st.Include(fsStrikeOut);
    font->SetStyle(st);
  }
  std::string text;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k) text += "\r\n";
    text += lines[k];
  }
  SetSelStart(0);
  SetText(text);
  // Set after SetText because WndProc reshapes FAlign and FLineCount on CM_TEXTCHANGED. The stored
  // count must match the new text, as the next edit is measured against it.
  FAlign = aligns;
  FLineCount = ComCtrlsRichEditImpl::CountLines(text);
  // An empty text has one parsed entry but a line count of 0, so this empties the list.
  FAlign.resize(FLineCount, taLeftJustify);
  Invalidate();
}

void TRichEdit::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  c->SetFont(Font());
  c->Brush()->SetStyle(bsClear);
  // A row is at least one pixel high, so y moves forward with each line.
  int32_t y = 2, h = std::max(c->TextHeight("Wg"), 1);
  for (int32_t i = 0; i < Lines()->Count() && y < Height(); ++i, y += h) {
    std::string s = Lines()->Get(i);
    RECT tr{2, y, Width() - 2, y + h};
    TAlignment a = LineAlignment(i);
    // DT_NOPREFIX draws an ampersand as it stands instead of underlining the next letter.
    UINT f = DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS |
             (a == taCenter ? DT_CENTER : a == taRightJustify ? DT_RIGHT : DT_LEFT);
    DrawText(c->Handle(), s.c_str(), static_cast<int>(s.size()), &tr, f);
  }
}
