// The memo editor window: inserting and deleting characters with their
// formats, caret moves and selection, format changes, the keyboard and mouse,
// the clipboard and the font and colour dialogs.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/vect/ietextc.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Dialogs.h"
#include "platform/winapi/WinBase.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinUser.h"

// Keeps the text and one format index per character in step, with InsertChar and DeleteChar as the
// primitives under typing, deleting and pasting. Key and mouse handlers move CaretPos first, then
// adjust the selection and formats, and finish with Update, which drops the painted state and
// invalidates the window. Typed characters take a shorter path: KeyPress has the text laid out
// without drawing, invalidates only the band of lines that differ, and Paint draws that same
// layout. Line moves and clicks read the positions left by the last layout, so they do nothing
// until one exists. IETextControlStartup fills the shortcut table and registers the clipboard
// format used here.
TIEMemoShortCuts IEMemoShortCuts;
// Zero until IETextControlStartup registers the format, and zero if registration fails; copy and
// paste test for that and then use plain text alone.
UINT CF_PICTORTEXTMEMO = 0;

namespace ietextc_edit_cpp {

// The buffer ends a line with this single byte; CopyToClipboard puts a 13 before it and
// PasteFromClipboard drops each 13 again.
constexpr uint8_t kNewLine = 10;
constexpr size_t kRecordSize = size_t(TIETextFormatRec::kSize);

// A record from its 280 little-endian bytes.
TIETextFormatRec RecordOf(const uint8_t* P) {
  // Goes through a stream so that ReadFrom alone knows the field layout. Writing leaves the
  // position at the end, hence the rewind before reading. P must have kRecordSize readable bytes.
  TMemoryStream m;
  m.WriteBuffer(P, kRecordSize);
  m.SetPosition(0);
  TIETextFormatRec r;
  r.ReadFrom(&m);
  return r;
}

// Counterpart of RecordOf: P must have room for kRecordSize bytes, and the copy relies on WriteTo
// having produced at least that many.
void WriteRecord(const TIETextFormatRec& R, uint8_t* P) {
  TMemoryStream m;
  R.WriteTo(&m);
  std::memcpy(P, m.Memory(), kRecordSize);
}

// A new clipboard block holding Size bytes filled by Fill.
HGLOBAL MakeBlock(size_t Size, const std::function<void(uint8_t*)>& Fill) {
  // The clipboard needs movable memory. Zero filling means that a block whose lock fails, and
  // which is therefore never filled, still reads as an empty string.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, Size);
  if (!h) return nullptr;
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  if (p) Fill(p);
  GlobalUnlock(h);
  return h;
}

// The caret-changing keys: true when Key moves the caret.
bool IsCaretKey(WORD Key) {
  return Key == VK_END || Key == VK_HOME || Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN;
}

}  // namespace ietextc_edit_cpp

using namespace ietextc_edit_cpp;

void IETextControlStartup() {
  // Windows gives the same number to every program that registers this name, which is what lets
  // formatted text pass between processes.
  CF_PICTORTEXTMEMO = RegisterClipboardFormat("PICTOR TEXTMEMO");
  const TShiftState ctrl{ssCtrl};
  IEMemoShortCuts.AlignLeft = ShortCut('L', ctrl);
  IEMemoShortCuts.AlignCenter = ShortCut('E', ctrl);
  IEMemoShortCuts.AlignRight = ShortCut('R', ctrl);
  IEMemoShortCuts.AlignJustify = ShortCut('J', ctrl);
  IEMemoShortCuts.Copy = ShortCut('C', ctrl);
  IEMemoShortCuts.Cut = ShortCut('X', ctrl);
  IEMemoShortCuts.Paste = ShortCut('V', ctrl);
  IEMemoShortCuts.FontDialog = ShortCut('F', ctrl);
  IEMemoShortCuts.Bold = ShortCut('B', ctrl);
  IEMemoShortCuts.Italic = ShortCut('I', ctrl);
  IEMemoShortCuts.Underline = ShortCut('U', ctrl);
  IEMemoShortCuts.ColorDialog = ShortCut('G', ctrl);
}

// Reads the layout that CopyToClipboard writes: the text, a zero byte, then one record per
// character. Both outputs are cleared first, so a false result leaves them empty. Empty text is
// valid and returns true with no records.
bool IEReadTextMemoBlock(const uint8_t* Data, size_t Size, std::string& Text, TIETextFormatList& Records) {
  Text.clear();
  Records.clear();
  if (!Data) return false;
  const auto* zero = static_cast<const uint8_t*>(std::memchr(Data, 0, Size));
  if (!zero) return false;
  // The zero byte lies inside the block, so Size - n - 1 cannot wrap below zero. Dividing, instead
  // of multiplying n, keeps the test free of overflow: two characters need 2 + 1 + 560 = 563
  // bytes, and with 562 the quotient is 1, which is less than 2.
  const size_t n = size_t(zero - Data);
  // The text, its zero byte and one record per character must all be there.
  if ((Size - n - 1) / kRecordSize < n) return false;
  Text.assign(reinterpret_cast<const char*>(Data), n);
  Records.reserve(n);
  for (size_t k = 0; k < n; ++k) Records.push_back(RecordOf(Data + n + 1 + kRecordSize * k));
  return true;
}

// ---------------------------------------------------------------------------

TIETextControl::TIETextControl(TComponent* AOwner) : TCustomControl(AOwner), fOffscreen(std::make_unique<TBitmap>()) {
  // Paint covers the whole client area, so nothing behind the control needs drawing by the parent.
  ControlStyle.Include(csOpaque);
  fOffscreen->SetPixelFormat(pf24bit);
  SetCursor(crIBeam);
  // Starts hidden; Paint and GrowBy both refuse to work until the control is made visible.
  FVisible = false;
}

TIETextControl::~TIETextControl() = default;

void TIETextControl::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // Without these class styles a resize does not invalidate the whole window by itself; the
  // WM_SIZE case calls Update for that.
  Params.WindowClassStyle &= ~UINT(CS_HREDRAW | CS_VREDRAW);
}

// Hides the inherited window Update, which only flushes pending painting; KeyPress names that one
// explicitly. Clearing fLinesPainted stops the next typed character from comparing its lines with
// ones that are out of date.
void TIETextControl::Update() {
  TIETextLayout::Update();
  fLinesPainted = false;
  Invalidate();
}

// Returns 0 outside the text, which the word moves count as a blank because it is not above 32.
uint8_t TIETextControl::CharAt(int32_t Index) const {
  if (!TextBuffer || Index < 0 || Index >= TextLength) return 0;
  return uint8_t((*TextBuffer)[size_t(Index)]);
}

// A layout holds one position per character plus one for the caret after the last, so text of
// length 5 needs 6 entries. The line moves index both arrays up to TextLength and rely on this
// test.
bool TIETextControl::LaidOut() const {
  return int32_t(CharX.size()) == TextLength + 1 && int32_t(CharY.size()) == TextLength + 1;
}

// Takes the format of the character to the left of the caret, so that typing continues the style
// it follows.
void TIETextControl::FollowCaretFormat() { GetCharFormat(CaretPos - 1, CurrentFormat); }

// ---- editing ----------------------------------------------------------------

void TIETextControl::InsertChar(uint8_t Ch) {
  if (!TextBuffer || !CharFormats || !Formats) Prepare();
  // The caret and both buffers are brought into line with TextLength first, so the insert position
  // is valid in each of them.
  CaretPos = std::clamp(CaretPos, 0, TextLength);
  TextBuffer->resize(size_t(TextLength));
  CharFormats->resize(size_t(TextLength), 0);
  TextBuffer->insert(TextBuffer->begin() + CaretPos, char(Ch));
  // The 0 is a placeholder that keeps the arrays equally long; SetCharFormat replaces it once
  // TextLength has been raised and CaretPos is a valid index, even when appending.
  CharFormats->insert(CharFormats->begin() + CaretPos, 0);
  ++TextLength;
  SetCharFormat(CaretPos, CurrentFormat);
  // Metrics are reset from the new character, so this must come before the caret steps past it.
  ResetMetricsFrom(CaretPos);
  ++CaretPos;
}

// An index outside the text is ignored, which lets Delete and overwrite typing pass a caret at the
// end. The caret is not moved; callers do that themselves.
int32_t TIETextControl::DeleteChar(int32_t Index) {
  if (Index < 0 || Index >= TextLength) return Index;
  const int32_t f = (*CharFormats)[size_t(Index)];
  if (f >= 0 && f < int32_t(Formats->size())) {
    TIETextFormatRec& r = (*Formats)[size_t(f)];
    // Only the use count drops. The record stays in Formats, because removing it would shift the
    // indices that other characters hold.
    r.UseCount = std::max(r.UseCount - 1, 0);
  }
  TextBuffer->erase(TextBuffer->begin() + Index);
  CharFormats->erase(CharFormats->begin() + Index);
  --TextLength;
  ResetMetricsFrom(Index);
  return Index;
}

void TIETextControl::DeleteSelection() {
  if (SelectionStart >= SelectionEnd) return;
  // The selection includes its start and excludes its end. Deleting from the back keeps the
  // remaining indices valid: for 2 to 5 the order is 4, 3, 2, and the caret lands on 2.
  for (int32_t i = std::min(SelectionEnd, TextLength) - 1; i >= SelectionStart; --i) DeleteChar(i);
  CaretPos = std::clamp(SelectionStart, 0, TextLength);
  SelectionStart = SelectionEnd = 0;
}

// Expects CaretPos to have moved already, with Old as the place it left. The side that follows the
// caret is worked out from the direction of the move: with 4 to 5 selected leftward, moving from 4
// to 3 sets the start to 3, and moving back to 4 shrinks it again.
void TIETextControl::ExtendSelection(int32_t Old, TShiftState Shift) {
  if (!Shift.Contains(ssShift)) {
    SelectionStart = SelectionEnd = 0;
    return;
  }
  // An end of 0 stands for no selection, which is why clearing sets both ends to 0.
  if (SelectionEnd == 0) {
    SelectionStart = Old;
    SelectionEnd = CaretPos;
  } else if (Old < CaretPos) {
    if (SelectionEnd < CaretPos)
      SelectionEnd = CaretPos;
    else
      SelectionStart = CaretPos;
  } else {
    if (CaretPos < SelectionStart)
      SelectionStart = CaretPos;
    else
      SelectionEnd = CaretPos;
  }
  // A new selection made leftward arrives reversed: from 5 to 4 gives start 5 and end 4, swapped
  // here so that the other methods can rely on start <= end.
  if (SelectionEnd < SelectionStart) std::swap(SelectionStart, SelectionEnd);
}

// ---- format changes ---------------------------------------------------------

void TIETextControl::ChangeSelectedFormats(const std::function<void(TIETextFormatRec&)>& Change) {
  const int32_t last = std::min(SelectionEnd, TextLength);
  for (int32_t i = std::max(SelectionStart, 0); i < last; ++i) {
    TIETextFormatRec r;
    // The change is made on a copy and handed back through SetCharFormat, since a record in
    // Formats can be shared with characters outside the selection.
    GetCharFormat(i, r);
    Change(r);
    SetCharFormat(i, r);
  }
  ResetMetricsFrom(SelectionStart);
}

void TIETextControl::SetCharFont(TFont* Font) {
  auto apply = [Font](TIETextFormatRec& r) {
    r.SetFontName(Utf8ToCp1252(Font->Name()));
    r.FontHeight = Font->Height();
    r.FontStyle = IEFontStyleBits(Font->Style());
    r.FontColor = Font->Color();
  };
  if (SelectionStart < SelectionEnd) ChangeSelectedFormats(apply);
  // CurrentFormat is changed even when there is a selection, so text typed next takes the new font
  // too. Alignment and background colour are left alone.
  apply(CurrentFormat);
}

void TIETextControl::SetCharBackground(TColor Color) {
  auto apply = [Color](TIETextFormatRec& r) { r.BackColor = Color; };
  if (SelectionStart < SelectionEnd) ChangeSelectedFormats(apply);
  apply(CurrentFormat);
}

void TIETextControl::ToggleStyle(uint8_t S) {
  if (SelectionStart < SelectionEnd) {
    TIETextFormatRec first;
    GetCharFormat(SelectionStart, first);
    // The first selected character decides the direction, and its resulting style byte goes to the
    // whole selection. With style 1 and S 2 all become 3; with style 3 and S 2 all become 1.
    const uint8_t style = (first.FontStyle & S) ? uint8_t(first.FontStyle & ~S) : uint8_t(first.FontStyle | S);
    ChangeSelectedFormats([style](TIETextFormatRec& r) { r.FontStyle = style; });
  } else {
    CurrentFormat.FontStyle ^= S;
  }
}

void TIETextControl::GrowFont() {
  auto apply = [](TIETextFormatRec& r) {
    // Font heights may be negative, so growing moves away from zero on either side: -12 becomes
    // -13 and 12 becomes 13.
    r.FontHeight = r.FontHeight < 0 ? r.FontHeight - 1 : r.FontHeight + 1;
    if (r.FontHeight == 0) r.FontHeight = 1;
  };
  if (SelectionStart < SelectionEnd) ChangeSelectedFormats(apply);
  apply(CurrentFormat);
}

void TIETextControl::ShrinkFont() {
  auto apply = [](TIETextFormatRec& r) {
    r.FontHeight = r.FontHeight < 0 ? r.FontHeight + 1 : r.FontHeight - 1;
    // A height of 0 would make Windows choose a default size, so shrinking from 1 or from -1 ends
    // at 1.
    if (r.FontHeight == 0) r.FontHeight = 1;
  };
  if (SelectionStart < SelectionEnd) ChangeSelectedFormats(apply);
  apply(CurrentFormat);
}

void TIETextControl::SetAlignment(uint8_t A) {
  // Alignment applies to the paragraph around the caret, whatever is selected. In "ab", newline,
  // "cd" with the caret at 4, the range found is 3 to 5; the newline ending a paragraph is not
  // included.
  int32_t first = std::clamp(CaretPos, 0, TextLength);
  while (first > 0 && CharAt(first - 1) != kNewLine) --first;
  int32_t last = std::clamp(CaretPos, 0, TextLength);
  while (last < TextLength && CharAt(last) != kNewLine) ++last;
  for (int32_t i = first; i < last; ++i) {
    TIETextFormatRec r;
    GetCharFormat(i, r);
    r.Alignment = A;
    SetCharFormat(i, r);
  }
  ResetMetricsFrom(first);
  // In an empty paragraph the loop has nothing to change, so this is what carries the alignment to
  // the text typed there.
  CurrentFormat.Alignment = A;
}

// ---- caret moves ------------------------------------------------------------

void TIETextControl::CharLeft() { CaretPos = std::max(CaretPos - 1, 0); }

// The caret stands between characters, so TextLength itself, after the last one, is a valid place.
void TIETextControl::CharRight() { CaretPos = std::min(CaretPos + 1, TextLength); }

void TIETextControl::WordLeft() {
  if (TextLength == 0) return;
  // Starts at the character left of the caret, passes blanks, then the word. In "ab cd" from 5 it
  // stops on the blank at 2, and the step forward below gives 3. From 0, p is -1 and the clamp
  // returns 0.
  int32_t p = std::min(CaretPos, TextLength) - 1;
  while (p > 0 && CharAt(p) <= 32) --p;
  while (p > 0 && CharAt(p) > 32) --p;
  if (p >= 0 && CharAt(p) <= 32) ++p;
  CaretPos = std::clamp(p, 0, TextLength - 1);
}

void TIETextControl::WordRight() {
  if (TextLength == 0) return;
  int32_t p = CaretPos + 1;
  while (p < TextLength && CharAt(p) <= 32) ++p;
  while (p < TextLength && CharAt(p) > 32) ++p;
  // Stops on the last character at most, not after it; DoubleClickWord relies on this to read a
  // real character at the caret.
  CaretPos = std::clamp(p, 0, TextLength - 1);
}

void TIETextControl::LineStart() {
  if (!LaidOut()) return;
  // Characters of one line share a CharY, so walking back while it is not above the caret's line
  // ends on that line's first character.
  int32_t p = std::clamp(CaretPos, 0, TextLength);
  while (p > 0 && CharY[size_t(p - 1)] >= CaretY) --p;
  CaretPos = p;
}

void TIETextControl::LineEnd() {
  if (!LaidOut()) return;
  int32_t p = std::clamp(CaretPos, 0, TextLength);
  while (p < TextLength && CharY[size_t(p)] == CaretY) ++p;
  // The walk stopped on the first character of the next line, so one step back keeps the caret on
  // its own line. At the end of the text no step is needed.
  if (p < TextLength) --p;
  CaretPos = std::max(p, 0);
}

void TIETextControl::LineUp() {
  if (!LaidOut()) return;
  // Finds the last character of the line above, then walks left to the caret's column. On the
  // first line p runs down to -1 and the caret stays.
  int32_t p = std::clamp(CaretPos, 0, TextLength) - 1;
  while (p >= 0 && CharY[size_t(p)] >= CaretY) --p;
  if (p < 0) return;
  const int32_t start = p, lineY = CharY[size_t(p)];
  while (p > 0 && CharX[size_t(p)] > CaretX) --p;
  if (CharY[size_t(p)] != lineY) {
    CaretPos = start;
    return;
  }
  // Of the two characters around the column the nearer wins. With positions 10 and 20 and CaretX
  // 17, the walk stops at 10, but 20 is only 3 away, so the caret goes there.
  if (p + 1 < TextLength && CharY[size_t(p + 1)] == lineY &&
      std::abs(CharX[size_t(p + 1)] - CaretX) < std::abs(CharX[size_t(p)] - CaretX))
    ++p;
  CaretPos = p;
}

void TIETextControl::LineDown() {
  if (!LaidOut()) return;
  // Mirror of LineUp: skips to the first character of the line below, then walks right to the
  // column. With no character below, the caret stays.
  int32_t p = std::clamp(CaretPos, 0, TextLength);
  while (p < TextLength && CharY[size_t(p)] <= CaretY) ++p;
  if (p >= TextLength) return;
  const int32_t start = p, lineY = CharY[size_t(p)];
  while (p < TextLength - 1 && CharX[size_t(p)] < CaretX) ++p;
  if (CharY[size_t(p)] != lineY) {
    CaretPos = start;
    return;
  }
  // The walk stops at or past the column, so here the left neighbour is the one to compare: with
  // 10 and 20 and CaretX 12 it steps back to 10.
  if (p - 1 >= start && std::abs(CharX[size_t(p - 1)] - CaretX) < std::abs(CharX[size_t(p)] - CaretX)) --p;
  CaretPos = p;
}

void TIETextControl::PlaceCaretAt(int32_t X, int32_t Y) {
  if (!LaidOut()) return;
  // First finds the last character whose line starts at or above Y, then walks left to the column.
  // One pixel of slack favours the right-hand character: with positions 0, 10 and 20, X 9 picks 10
  // and X 8 picks 0.
  int32_t p = 0;
  while (p <= TextLength && CharY[size_t(p)] <= Y) ++p;
  // A click above the first line leaves p at -1 here; the clamp below turns that into 0.
  --p;
  while (p > 0 && X < CharX[size_t(p)] - 1) --p;
  CaretPos = std::clamp(p, 0, TextLength);
  FollowCaretFormat();
}

// ---- keyboard ---------------------------------------------------------------

void TIETextControl::KeyDown(WORD& Key, TShiftState Shift) {
  const int32_t old = CaretPos;
  const bool ctrl = Shift.Contains(ssCtrl);
  bool changed = true;  // text, selection or a format changed: Update
  const TShortCut sc = ShortCut(Key, Shift);
  const TIEMemoShortCuts& s = IEMemoShortCuts;
  if (IsCaretKey(Key)) {
    switch (Key) {
      case VK_END:
        if (ctrl)
          CaretPos = TextLength;
        else
          LineEnd();
        break;
      case VK_HOME:
        if (ctrl)
          CaretPos = 0;
        else
          LineStart();
        break;
      case VK_LEFT:
        if (ctrl)
          WordLeft();
        else
          CharLeft();
        break;
      case VK_RIGHT:
        if (ctrl)
          WordRight();
        else
          CharRight();
        break;
      case VK_UP: LineUp(); break;
      case VK_DOWN: LineDown(); break;
      default: break;
    }
    changed = false;
    // A key that could not move the caret, such as Left at 0, leaves the selection and current
    // format untouched.
    if (CaretPos != old) {
      FollowCaretFormat();
      ExtendSelection(old, Shift);
      Update();
    }
  } else if (Key == VK_BACK) {
    if (SelectionStart < SelectionEnd) {
      DeleteSelection();
    } else if (CaretPos > 0) {
      // DeleteChar leaves the caret alone, so it is moved first and then names the character to
      // remove.
      --CaretPos;
      DeleteChar(CaretPos);
    }
  } else if (Key == VK_RETURN) {
    // The line break is inserted here; the character 13 that follows is below 32 and KeyPress
    // drops it.
    InsertChar(kNewLine);
  } else if (Key == VK_INSERT) {
    InsertMode = !InsertMode;
    changed = false;
  } else if (Key == VK_DELETE) {
    if (SelectionStart < SelectionEnd)
      DeleteSelection();
    else
      DeleteChar(CaretPos);
  } else if (Key == VK_F1 && Shift.Contains(ssShift)) {
    ShrinkFont();
  } else if (Key == VK_F2 && Shift.Contains(ssShift)) {
    GrowFont();
  } else if (sc == 0) {
    // Caught before the table is searched, so that an entry set to 0 matches no key.
    changed = false;
  } else if (sc == s.AlignLeft) {
    // The stored codes are 0 left, 1 right, 2 centre and 3 justified.
    SetAlignment(0);
  } else if (sc == s.AlignRight) {
    SetAlignment(1);
  } else if (sc == s.AlignCenter) {
    SetAlignment(2);
  } else if (sc == s.AlignJustify) {
    SetAlignment(3);
  } else if (sc == s.Copy) {
    CopyToClipboard();
    changed = false;
  } else if (sc == s.Cut) {
    CopyToClipboard();
    DeleteSelection();
  } else if (sc == s.Paste) {
    // Deleting first puts the caret at the start of the old selection, where the pasted text then
    // goes.
    DeleteSelection();
    PasteFromClipboard();
  } else if (sc == s.FontDialog) {
    changed = false;
    if (!UniformFormat()) {
      TFontDialog dlg(nullptr);
      dlg.Font()->SetName(Cp1252ToUtf8(CurrentFormat.GetFontName()));
      dlg.Font()->SetHeight(CurrentFormat.FontHeight);
      dlg.Font()->SetStyle(IEFontStylesOfBits(CurrentFormat.FontStyle));
      dlg.Font()->SetColor(CurrentFormat.FontColor);
      if (dlg.Execute()) {
        SetCharFont(dlg.Font());
        // Set only when the dialog is accepted, so cancelling causes no new layout.
        changed = true;
      }
    }
  } else if (sc == s.Bold) {
    ToggleStyle(1);
  } else if (sc == s.Italic) {
    ToggleStyle(2);
  } else if (sc == s.Underline) {
    ToggleStyle(4);
  } else if (sc == s.ColorDialog) {
    changed = false;
    if (!UniformFormat()) {
      TColorDialog dlg(nullptr);
      dlg.Color = CurrentFormat.BackColor;
      if (dlg.Execute()) {
        SetCharBackground(dlg.Color);
        changed = true;
      }
    }
  } else {
    changed = false;
  }
  if (changed) Update();
  TCustomControl::KeyDown(Key, Shift);
}

void TIETextControl::KeyPress(char32_t& Key) {
  // The inherited handler runs first, so an event handler can replace the character or cancel it
  // with 0, which the range test then drops.
  TCustomControl::KeyPress(Key);
  // Characters are 8-bit (Windows-1252); others cannot be stored.
  if (Key < 32 || Key == 127) return;
  std::string utf8;
  AppendUtf8(utf8, Key);
  const std::string bytes = Utf8ToCp1252(utf8);
  // One character must give exactly one byte. U+00E9 is two bytes in UTF-8 but the single byte E9
  // in Windows-1252, so it is accepted.
  if (bytes.size() != 1) return;
  DeleteSelection();
  // Overwrite mode removes the character at the caret before inserting; at the end of the text
  // this does nothing, so typing appends.
  if (!InsertMode) DeleteChar(CaretPos);
  InsertChar(uint8_t(bytes[0]));
  // Painted at once, not when the queue runs empty: only the lines that
  // changed, drawn as the layout that found them placed them.
  InvalidateChangedLines();
  TCustomControl::Update();
  // Paint clears this too, but it may not have run, for instance when only the caret moved, and a
  // later paint must not reuse this layout.
  fLaidOutForPaint = false;
}

void TIETextControl::InvalidateChangedLines() {
  const int32_t w = ClientWidth(), h = ClientHeight();
  // The lines as the last paint laid them out, against the lines now; a
  // zoomed layout or one that must grow the box is painted whole.
  if (!HandleAllocated() || !Visible() || !fLinesPainted || Zoom != 1 || fOffscreen->Width() != w ||
      fOffscreen->Height() != h) {
    Invalidate();
    return;
  }
  // Copied before LayoutAndDraw runs, because that replaces fLines with the new lines.
  const std::vector<LaidLine> before = fLines;
  fLayoutOnly = true;
  LayoutAndDraw(fOffscreen->Canvas(), 0, 0, w, h);
  fLayoutOnly = false;
  if (fWouldGrow) {
    Invalidate();
    return;
  }
  fLaidOutForPaint = true;
  // A line is unchanged when the same digest sits at the same band before
  // and after; the band of every other line, old or new, is painted again.
  auto same = [](const LaidLine& A, const LaidLine& B) {
    return A.Top == B.Top && A.Height == B.Height && A.Digest == B.Digest;
  };
  // Started inside out, so if no line is marked top stays above bottom and the test below sees an
  // empty band.
  int32_t top = INT32_MAX, bottom = INT32_MIN;
  auto mark = [&](const std::vector<LaidLine>& These, const std::vector<LaidLine>& Others) {
    // k never moves back, which works because both lists run in order of Top.
    size_t k = 0;
    for (const LaidLine& l : These) {
      while (k < Others.size() && Others[k].Top < l.Top) ++k;
      bool found = false;
      for (size_t j = k; j < Others.size() && Others[j].Top == l.Top && !found; ++j) found = same(l, Others[j]);
      if (!found) top = std::min(top, l.Top), bottom = std::max(bottom, l.Top + l.Height);
    }
  };
  mark(fLines, before);
  // The second pass catches lines that are gone: when the last line disappears, only the old list
  // has it, and its band must still be cleared. If just the line from 16 to 32 changed, the band
  // is 16 to 32.
  mark(before, fLines);
  if (top >= bottom) {
    // Nothing drawn changed: the caret alone moves.
    if (Focused()) SetCaretPos(CaretX, CaretY);
    return;
  }
  const RECT r{0, std::max(top, 0), w, std::min(bottom, h)};
  InvalidateRect(Handle(), &r, FALSE);
}

// ---- clipboard --------------------------------------------------------------

void TIETextControl::CopyToClipboard() {
  const int32_t from = std::max(SelectionStart, 0), to = std::min(SelectionEnd, TextLength);
  // An empty selection returns before the clipboard is opened, so its present contents survive.
  if (from >= to) return;
  if (!OpenClipboard(HandleAllocated() ? Handle() : nullptr)) return;
  const size_t n = size_t(to - from);
  const std::string sel = TextBuffer->substr(size_t(from), n);
  EmptyClipboard();
  // Sized for the worst case, where each character is a newline and becomes two bytes, plus the
  // final zero. Three characters with one newline get 7 bytes and use 5. The clipboard owns the
  // block once it accepts it.
  SetClipboardData(CF_TEXT, MakeBlock(2 * n + 1, [&](uint8_t* p) {
                     for (char c : sel) {
                       if (uint8_t(c) == kNewLine) *p++ = 13;
                       *p++ = uint8_t(c);
                     }
                     *p = 0;
                   }));
  if (CF_PICTORTEXTMEMO)
    SetClipboardData(CF_PICTORTEXTMEMO, MakeBlock(n * (kRecordSize + 1) + 1, [&](uint8_t* p) {
                       // Must match what IEReadTextMemoBlock expects, at 281 bytes per character
                       // and one for the zero: two characters take 563.
                       std::memcpy(p, sel.data(), n);
                       p[n] = 0;
                       for (size_t k = 0; k < n; ++k) {
                         TIETextFormatRec r;
                         GetCharFormat(from + int32_t(k), r);
                         WriteRecord(r, p + n + 1 + kRecordSize * k);
                       }
                     }));
  CloseClipboard();
}

void TIETextControl::PasteFromClipboard() {
  if (!OpenClipboard(HandleAllocated() ? Handle() : nullptr)) return;
  bool done = false;
  if (CF_PICTORTEXTMEMO && IsClipboardFormatAvailable(CF_PICTORTEXTMEMO)) {
    const std::vector<uint8_t> block = GlobalBytes(static_cast<HGLOBAL>(GetClipboardData(CF_PICTORTEXTMEMO)));
    std::string text;
    TIETextFormatList records;
    // A block that fails the check leaves done false, so plain text is tried next.
    if (IEReadTextMemoBlock(block.data(), block.size(), text, records)) {
      for (size_t k = 0; k < text.size(); ++k) {
        // InsertChar applies CurrentFormat, so it is set before each character; after the paste it
        // holds the format of the last one.
        CurrentFormat = records[k];
        InsertChar(uint8_t(text[k]));
      }
      done = true;
    }
  }
  if (!done && IsClipboardFormatAvailable(CF_TEXT)) {
    const std::vector<uint8_t> block = GlobalBytes(static_cast<HGLOBAL>(GetClipboardData(CF_TEXT)));
    for (uint8_t c : block) {
      // A clipboard block can be larger than its text, so reading stops at the zero byte. These
      // characters all take the current format.
      if (c == 0) break;
      if (c != 13) InsertChar(c);
    }
  }
  CloseClipboard();
}

// ---- mouse ------------------------------------------------------------------

void TIETextControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (!Focused() && CanFocus()) SetFocus();
  if (Shift.Contains(ssShift)) {
    // The selection runs from the previous click, so the caret is first put back there to find its
    // index, then moved to the new point.
    PlaceCaretAt(LastClickX, LastClickY);
    const int32_t from = CaretPos;
    PlaceCaretAt(X, Y);
    if (CaretPos != from) {
      ExtendSelection(from, TShiftState{ssShift});
      Update();
    }
  } else {
    SelectionStart = SelectionEnd = 0;
    PlaceCaretAt(X, Y);
  }
  // Stored only after the old point has been used; MouseMove takes this one as its fixed end.
  LastClickX = X, LastClickY = Y;
  Update();
  if (OnCursorMoved) OnCursorMoved(this);
}

void TIETextControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!MouseCapture()) return;
  // Each move of a drag rebuilds the selection from the click point, so it shrinks as well as
  // grows with the pointer.
  SelectionStart = SelectionEnd = 0;
  PlaceCaretAt(LastClickX, LastClickY);
  const int32_t from = CaretPos;
  PlaceCaretAt(X, Y);
  if (CaretPos != from) {
    ExtendSelection(from, TShiftState{ssShift});
    Update();
  }
  if (OnCursorMoved) OnCursorMoved(this);
}

void TIETextControl::DoubleClickWord() {
  if (TextLength == 0) return;
  SelectionStart = SelectionEnd = 0;
  WordLeft();
  const int32_t start = CaretPos;
  WordRight();
  // In "one two" with the caret at 1, WordLeft gives 0 and WordRight stops on the blank at 3.
  // Stepping back over blanks gives 2, so the caret goes to 3 and the selection is 0 to 3.
  int32_t last = CaretPos;
  while (last > start && CharAt(last) <= 32) --last;
  CaretPos = last + 1;
  GetCharFormat(last, CurrentFormat);
  ExtendSelection(start, TShiftState{ssShift});
  Update();
}

// ---- messages and painting --------------------------------------------------

void TIETextControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SIZE:
      // The base class takes in the new size before Update invalidates for it.
      TCustomControl::WndProc(Message);
      Update();
      return;
    // Skips background erasing, which would only flicker, since Paint covers the whole area.
    case WM_ERASEBKGND: Message.Result = 0; return;
    case WM_LBUTTONDBLCLK:
      TCustomControl::WndProc(Message);
      DoubleClickWord();
      return;
    case CM_WANTSPECIALKEY:
      TCustomControl::WndProc(Message);
      // 33 to 40 are Page Up, Page Down, End, Home and the arrows. A result of 1 claims them and
      // Tab for the editor instead of dialog navigation.
      if (Message.WParam == VK_TAB || (Message.WParam >= 33 && Message.WParam <= 40)) {
        Message.Result = 1;
        WORD key = WORD(Message.WParam);
        KeyUp(key, KeyDataToShiftState(Message.LParam));
      }
      return;
    case CN_CHAR: {
      char32_t ch = char32_t(Message.WParam);
      KeyPress(ch);
      // Marks the character as handled, so it is not delivered a second time as an ordinary
      // character message.
      Message.Result = 1;
      return;
    }
    case WM_KILLFOCUS:
      TCustomControl::WndProc(Message);
      if (HandleAllocated()) HideCaret(Handle());
      DestroyCaret();
      return;
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE: {
      // Sent through KeyDown as the shortcut in force, so these messages follow the same steps as
      // the keys.
      const TShortCut sc = Message.Msg == WM_CUT    ? IEMemoShortCuts.Cut
                           : Message.Msg == WM_COPY ? IEMemoShortCuts.Copy
                                                    : IEMemoShortCuts.Paste;
      WORD key = 0;
      TShiftState shift;
      ShortCutToKey(sc, key, shift);
      KeyDown(key, shift);
      return;
    }
    default: break;
  }
  TCustomControl::WndProc(Message);
}

bool TIETextControl::GrowBy(int32_t DY) {
  // A hidden control keeps its height and reports false.
  if (!Visible()) return false;
  SetHeight(Height() + DY);
  return true;
}

void TIETextControl::Paint() {
  if (!Visible()) return;
  // The system caret is drawn over the window's pixels, so it is removed before painting and
  // created again at the end with the current height and position.
  if (HandleAllocated()) DestroyCaret();
  const int32_t w = ClientWidth(), h = ClientHeight();
  if (fOffscreen->Width() != w || fOffscreen->Height() != h) fOffscreen->SetSize(w, h);
  TCanvas* oc = fOffscreen->Canvas();
  // Only the part being painted is drawn again, clipped, the same way as
  // the whole: the picture behind, the box, then the lines that reach it.
  const TRect box = Canvas()->ClipRect();
  const TRect clip(std::max(box.Left, 0), std::max(box.Top, 0), std::min(box.Right, w), std::min(box.Bottom, h));
  // An empty clip counts as a full paint, the same as one that covers the whole client area.
  const bool part = clip.Width() > 0 && clip.Height() > 0 && !(clip == TRect(0, 0, w, h));
  if (part) {
    IntersectClipRect(oc->Handle(), clip.Left, clip.Top, clip.Right, clip.Bottom);
    // Converts the clip to layout units with one unit to spare: 30 to 50 at zoom 2 becomes 14 to
    // 26.
    fDrawTop = int32_t(std::floor(clip.Top / Zoom)) - 1;
    fDrawBottom = int32_t(std::ceil(clip.Bottom / Zoom)) + 1;
  }
  if (BoxBrush->Style() != bsSolid && BackgroundPicture)
    oc->CopyRect(TRect(0, 0, w, h), BackgroundPicture->Canvas(), TRect(Left(), Top(), Left() + w, Top() + h));
  if (BoxBrush->Style() != bsClear) {
    oc->Brush()->Assign(BoxBrush.get());
    oc->FillRect(TRect(0, 0, w, h));
  }
  // Taken before the layout, which may make the control taller.
  const int32_t oldHeight = Height();
  if (fLaidOutForPaint && Zoom == 1)
    DrawLaidOut(oc, 0, 0, w, h);
  else
    LayoutAndDraw(oc, 0, 0, int32_t(std::lround(w / Zoom)), int32_t(std::lround(h / Zoom)));
  fLaidOutForPaint = false;
  // Back to no limits, so that the next full layout draws all its lines; the clip region is
  // removed for the same reason.
  fDrawTop = INT32_MIN, fDrawBottom = INT32_MAX;
  if (part) SelectClipRgn(oc->Handle(), nullptr);
  // A control that grew repaints at its new size.
  if (Height() != oldHeight) {
    fLinesPainted = false;
    return;
  }
  // From here fLines describes what is on screen, which InvalidateChangedLines needs for its
  // comparison.
  fLinesPainted = true;
  if (part)
    Canvas()->CopyRect(clip, oc, clip);
  else
    Canvas()->Draw(0, 0, fOffscreen.get());
  if (HandleAllocated()) {
    CreateCaret(Handle(), nullptr, 0, CaretHeight);
    SetCaretPos(CaretX, CaretY);
    ShowCaret(Handle());
  }
}

// ---------------------------------------------------------------------------

void TIEEdit::WndProc(TMessage& Message) {
  if (Message.Msg == CM_WANTSPECIALKEY) {
    TEdit::WndProc(Message);
    if (Message.WParam == VK_TAB || (Message.WParam >= 33 && Message.WParam <= 40)) {
      Message.Result = 1;
      WORD key = WORD(Message.WParam);
      KeyUp(key, KeyDataToShiftState(Message.LParam));
    }
    return;
  }
  TEdit::WndProc(Message);
}

void TIEEdit::KeyPress(char32_t& Key) {
  // WndProc claims Tab for this field, so its character arrives here; it is cancelled so that Tab
  // enters no text.
  if (Key == 9) {
    Key = 0;
    return;
  }
  TEdit::KeyPress(Key);
}
