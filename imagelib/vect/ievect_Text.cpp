// In-place editing of texts (the one-line editor) and memos (the memo
// editor): opening, placing and formatting the editor over the object,
// the keys that end editing, and handing the text back.
#include <cmath>
#include <memory>
#include <string>

#include "imagelib/core/iewords.h"
#include "imagelib/vect/ievect.h"
#include "platform/rtl/SysUtils.h"
#include "platform/winapi/WinText.h"
#include "platform/winapi/WinUser.h"

namespace ievect_text_cpp {

// The charset of the system's language for typed text: Greek and Russian
// keep their own code pages, every other language keeps the font's.
bool SystemCharset(TFontCharset& Charset) {
  // The low ten bits of a Windows language id are the primary language, so regional variants count
  // as one: 0x0419 & 0x3FF gives 0x19, the Russian case. On false, Charset is left as the caller
  // set it.
  const uint32_t primary = IESystemLocaleId & 0x3FF;
  if (primary == 0x08) {
    Charset = GREEK_CHARSET;
    return true;
  }
  if (primary == 0x19) {
    Charset = RUSSIAN_CHARSET;
    return true;
  }
  return false;
}

// Measures in pixels of the given font. The 1 x 1 bitmap is there only to supply a canvas; its
// size does not limit the measured width.
int32_t TextWidthIn(TFont* Font, const std::string& Text) {
  TBitmap scratch;
  scratch.SetSize(1, 1);
  scratch.Canvas()->SetFont(Font);
  return scratch.Canvas()->TextWidth(Text);
}

}  // namespace ievect_text_cpp

using namespace ievect_text_cpp;

// The editor is made hidden on first use and then reused; StartTextEdit gives it its parent,
// handlers and text each time.
TIEEdit* TPictorVect::TextEditor() {
  if (!fTextEdit) {
    fTextEdit = std::make_unique<TIEEdit>(nullptr);
    fTextEdit->SetVisible(false);
  }
  return fTextEdit.get();
}

TIETextControl* TPictorVect::MemoEditor() {
  if (!fMemoEdit) {
    fMemoEdit = std::make_unique<TIETextControl>(nullptr);
    // Wired once at creation, but OnTextEditCursorMoved is looked up on each call, so it may be
    // assigned or changed later.
    fMemoEdit->OnCursorMoved = [this](TObject* Sender) {
      if (OnTextEditCursorMoved) OnTextEditCursorMoved(Sender);
    };
  }
  return fMemoEdit.get();
}

// A bad index or another kind of object returns before StopTextEdit, so an edit already running
// goes on. StopTextEdit sets EditingObject to -1, hence the new index is stored after it.
void TPictorVect::EditText(int32_t hobj) {
  if (hobj < 0 || hobj >= ObjectsCount()) return;
  const TIEVObjectKind kind = fObjects[size_t(hobj)].Kind;
  if (kind != iekTEXT && kind != iekMEMO) return;
  StopTextEdit();
  EditingObject = hobj;
  StartTextEdit();
}

void TPictorVect::StartTextEdit() {
  if (fTextEditing || EditingObject < 0 || EditingObject >= ObjectsCount()) return;
  TIEVObjectRec& o = fObjects[size_t(EditingObject)];
  if (!o.TextEditable) {
    EditingObject = -1;
    return;
  }
  TFontCharset charset = 0;
  const bool localCharset = SystemCharset(charset);
  if (o.Kind == iekTEXT) {
    TIEEdit* e = TextEditor();
    e->SetParent(this);
    e->SetAutoSize(false);
    e->SetCtl3D(false);
    // Set before UpdateTextEditor, which returns at once while this flag is false and would leave
    // the editor unplaced.
    fTextEditing = true;
    UpdateTextEditor();
    if (localCharset) Font()->SetCharset(charset);
    e->OnKeyDown = [this](TObject* S, WORD& K, TShiftState Sh) { TextEditKeyDown(S, K, Sh); };
    e->OnChange = [this](TObject* S) { TextEditChanged(S); };
    // The object keeps its text in code page 1252 while the editor works in UTF-8; EndTextEdit
    // converts back. An object without text opens as an empty line.
    e->SetText(Cp1252ToUtf8(o.Text ? *o.Text : std::string()));
    e->SetVisible(true);
    if (e->CanFocus()) e->SetFocus();
  } else if (o.Kind == iekMEMO) {
    TIETextControl* m = MemoEditor();
    m->BackgroundPicture = GetBackBuffer();
    m->SetParent(this);
    if (localCharset) Font()->SetCharset(charset);
    m->OnKeyDown = [this](TObject* S, WORD& K, TShiftState Sh) { MemoEditKeyDown(S, K, Sh); };
    // The editor borrows the memo's text, indexes and formats.
    if (!o.Text) o.Text.emplace();
    if (!o.MemoCharFormat) o.MemoCharFormat.emplace();
    if (!o.MemoFormats) o.MemoFormats.emplace();
    // These point at the values inside the object's record, so typing changes the object directly.
    // The record must not move or lose these values until EndTextEdit clears the pointers.
    m->TextBuffer = &*o.Text;
    m->CharFormats = &*o.MemoCharFormat;
    m->Formats = &*o.MemoFormats;
    fTextEditing = true;
    UpdateTextEditor();
    m->Prepare();
    m->SetVisible(true);
    if (m->CanFocus()) m->SetFocus();
  } else {
    return;
  }
  if (OnActivateTextEdit) OnActivateTextEdit(this);
  Invalidate();
}

// Derives the editor's place and look from the object again. It runs when editing starts and after
// each view change, so the editor follows zoom and scrolling.
void TPictorVect::UpdateTextEditor() {
  if (!fTextEditing || EditingObject < 0 || EditingObject >= ObjectsCount()) return;
  TIEVObjectRec& o = fObjects[size_t(EditingObject)];
  const int32_t x1 = BitmapToScreenX(o.X1), y1 = BitmapToScreenY(o.Y1);
  const int32_t x2 = BitmapToScreenX(o.X2), y2 = BitmapToScreenY(o.Y2);
  if (o.Kind == iekTEXT && fTextEdit) {
    TIEEdit* e = fTextEdit.get();
    e->SetBounds(x1, y1, x2 - x1, y2 - y1);
    e->Font()->SetColor(o.PenColor);
    e->SetColor(o.BrushStyle == bsSolid ? o.BrushColor : Background());
    const int32_t lfHeight = o.Font ? o.Font->lfHeight : 0;
    // The font height is scaled to the screen with its sign kept: -15 at zoom 150 gives -22.5, cut
    // to -22. A height of 0 or no font record takes the height of the box, already in screen
    // pixels.
    e->Font()->SetHeight(lfHeight != 0 ? int32_t(std::trunc(lfHeight * ZoomY() / 100)) : y2 - y1);
    if (o.Font) e->Font()->SetName(o.Font->lfFaceName);
    e->Font()->SetStyle(GetObjFontStyles(EditingObject));
  } else if (o.Kind == iekMEMO && fMemoEdit) {
    TIETextControl* m = fMemoEdit.get();
    // The memo's far corner counts as part of it: from x1 = 10 to x2 = 109 the editor is 100
    // pixels wide.
    m->SetBounds(x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    m->MarginLeft = o.MemoMarginLeft, m->MarginTop = o.MemoMarginTop;
    m->MarginRight = o.MemoMarginRight, m->MarginBottom = o.MemoMarginBottom;
    if (o.Font) {
      m->DefaultFont->SetName(o.Font->lfFaceName);
      // Not scaled here, unlike the one-line editor's font, because the memo editor gets the zoom
      // as a factor below (150 becomes 1.5).
      m->DefaultFont->SetHeight(o.Font->lfHeight);
    }
    m->DefaultFont->SetStyle(GetObjFontStyles(EditingObject));
    m->DefaultFont->SetColor(o.PenColor);
    m->CharBrush->SetColor(o.BrushColor);
    m->CharBrush->SetStyle(o.MemoCharBrushStyle);
    m->DefaultAlignment = o.TextAlign;
    m->BoxBrush->SetColor(o.BrushColor);
    m->BoxBrush->SetStyle(o.BrushStyle);
    m->SetUniformFormat(o.UniformFormat);
    m->GrowHeight = o.TextAutoSize;
    m->LineSpacing = o.MemoLineSpacing;
    m->BorderPen->SetColor(o.MemoBorderColor);
    m->BorderPen->SetStyle(o.MemoBorderStyle);
    m->FixedLineHeight = o.MemoFixedHeight;
    m->Zoom = ZoomY() / 100;
    m->Update();
  }
}

void TPictorVect::TextEditChanged(TObject* Sender) {
  (void)Sender;
  if (!fTextEditing || EditingObject < 0 || EditingObject >= ObjectsCount() || !fTextEdit) return;
  TIEVObjectRec& o = fObjects[size_t(EditingObject)];
  if (!o.TextAutoSize) return;
  TIEEdit* e = fTextEdit.get();
  const int32_t w = TextWidthIn(e->Font(), e->Text());
  e->SetWidth(w);
  // Screen pixels go back to bitmap units, with room for one more "M". With X1 = 50, w = 90, an
  // "M" of 10 and zoom 200, X2 becomes 50 + 100 / 2 = 100.
  o.X2 = o.X1 + int32_t(std::trunc((w + TextWidthIn(e->Font(), "M")) / (ZoomX() / 100)));
  Update();
}

void TPictorVect::TextEditKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
  if (OnTextKeyDown) OnTextKeyDown(Sender, Key, Shift);
  if (Key == VK_RETURN) {
    // Zero marks the key as handled, so it gets no further processing.
    Key = 0;
    CancelInteraction();
    DoVectorialChanged();
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    if (fTextEdit) fTextEdit->Perform(WM_UNDO, 0, 0);
    CancelInteraction();
  }
}

// Return is not caught here, unlike in the one-line editor. Escape takes nothing back either,
// since the text was edited in place.
void TPictorVect::MemoEditKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
  if (OnTextKeyDown) OnTextKeyDown(Sender, Key, Shift);
  if (Key == VK_ESCAPE) {
    Key = 0;
    CancelInteraction();
  }
}

void TPictorVect::EndTextEdit() {
  if (!fTextEditing) return;
  // Cleared first, so a nested call returns at once and the SetFocus below does not make
  // WM_SETFOCUS hand the focus back to the editor.
  fTextEditing = false;
  // If the index no longer names an object, the editors are still closed, but no text or size is
  // stored through it.
  const bool alive = EditingObject >= 0 && EditingObject < ObjectsCount();
  if (fTextEdit && fTextEdit->Visible()) {
    TIEEdit* e = fTextEdit.get();
    if (alive) {
      TIEVObjectRec& o = fObjects[size_t(EditingObject)];
      o.Text = Utf8ToCp1252(e->Text());
      // Same conversion as in TextEditChanged without the spare "M": X1 = 50, a width of 90 and
      // zoom 200 give X2 = 95.
      if (!fTextEditDestroying && o.TextAutoSize)
        o.X2 = o.X1 + int32_t(std::trunc(TextWidthIn(e->Font(), e->Text()) / (ZoomX() / 100)));
    }
    e->OnKeyDown = nullptr;
    e->OnChange = nullptr;
    e->SetVisible(false);
  }
  // A set TextBuffer marks the memo editor as in use. CompactFormats has to run while the buffers
  // are still attached.
  if (fMemoEdit && fMemoEdit->TextBuffer) {
    TIETextControl* m = fMemoEdit.get();
    m->CompactFormats();
    if (alive && !fTextEditDestroying && fObjects[size_t(EditingObject)].TextAutoSize) {
      TIEVObjectRec& o = fObjects[size_t(EditingObject)];
      // The height the editor reached, in bitmap units: 150 screen pixels at zoom 150 put Y2 100
      // below Y1.
      o.Y2 = o.Y1 + int32_t(std::trunc(m->ClientHeight() / (ZoomY() / 100)));
    }
    // The object's buffers were edited in place; the editor lets go of them.
    m->TextBuffer = nullptr;
    m->CharFormats = nullptr;
    m->Formats = nullptr;
    m->OnKeyDown = nullptr;
    m->SetVisible(false);
  }
  if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  // During destruction the text is still handed back and OnDeactivateTextEdit still fires, but
  // focus, change notice and repaint are skipped.
  if (!fTextEditDestroying) {
    if (CanFocus()) SetFocus();
    DoVectorialChanged();
    Update();
  }
}

void TPictorVect::StopTextEdit() {
  EndTextEdit();
  // Reset only now, because EndTextEdit needs the index to find the object that receives the text.
  EditingObject = -1;
}

// F2 edits the first selected object if it is a text or memo. The inherited handler gets every key
// afterwards, including the two handled here.
void TPictorVect::KeyDown(WORD& Key, TShiftState Shift) {
  if (Key == VK_ESCAPE) {
    StopTextEdit();
  } else if (Key == VK_F2) {
    const std::vector<int32_t>& sel = Selection();
    if (!sel.empty() && sel[0] >= 0 && sel[0] < ObjectsCount()) {
      const TIEVObjectKind kind = fObjects[size_t(sel[0])].Kind;
      if (kind == iekTEXT || kind == iekMEMO) EditText(sel[0]);
    }
  }
  TPictorView::KeyDown(Key, Shift);
}

void TPictorVect::DoViewChange(int32_t Change) {
  // The base class handles the change first, so the editor is placed by the view's new state.
  TPictorView::DoViewChange(Change);
  UpdateTextEditor();
}

// True means the message has already been through the inherited WndProc, so the caller must not
// pass it on again.
bool TPictorVect::TextEditMessage(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETFOCUS:
      TPictorView::WndProc(Message);
      if (fTextEditing && EditingObject >= 0 && EditingObject < ObjectsCount()) {
        TWinControl* editor = nullptr;
        if (fObjects[size_t(EditingObject)].Kind == iekMEMO)
          editor = fMemoEdit.get();
        else
          editor = fTextEdit.get();
        // While an edit is open, focus given to the view moves on to the visible editor, so typing
        // continues there.
        if (editor && editor->Visible() && editor->CanFocus()) editor->SetFocus();
      }
      Invalidate();
      return true;
    case WM_KILLFOCUS:
      TPictorView::WndProc(Message);
      Invalidate();
      return true;
    case WM_SIZE:
      TPictorView::WndProc(Message);
      CancelInteraction();
      Update();
      return true;
    default: return false;
  }
}

void TPictorVect::WndProc(TMessage& Message) {
  if (TextEditMessage(Message)) return;
  TPictorView::WndProc(Message);
}
