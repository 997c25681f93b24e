#pragma once
// Memo text: the 280-byte character format record and the format table that
// a memo's characters index into.
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/StdCtrls.h"

// One character format. The layout is the one kept in object streams and on
// the clipboard: 280 bytes, little-endian, written field by field.
struct TIETextFormatRec {
  int32_t UseCount = 0;                 // characters given this record; 0 = free
  std::array<uint8_t, 256> FontName{};  // length byte, then up to 255 characters (Windows-1252)
  int32_t FontHeight = 0;               // as TFont.Height: negative = character height in pixels
  uint8_t FontStyle = 0;                // bit 0 bold, 1 italic, 2 underline, 3 strike-out
  TColor FontColor = 0;
  TColor BackColor = 0;
  uint8_t BackStyle = 0;  // TBrushStyle of the character background
  uint8_t Alignment = 0;  // 0 left, 1 right, 2 centre, 3 justify

  static constexpr int32_t kSize = 280;

  std::string GetFontName() const;
  // Keeps at most 255 characters.
  void SetFontName(const std::string& Name);
  // Equal formats: everything but the use count.
  bool SameFormat(const TIETextFormatRec& Other) const;

  void WriteTo(TStream* Stream) const;
  // Reads 280 bytes; EReadError when the stream ends first.
  void ReadFrom(TStream* Stream);
};

using TIETextFormatList = std::vector<TIETextFormatRec>;

// The record's style bits and the framework's font styles.
TFontStyles IEFontStylesOfBits(uint8_t Bits);
uint8_t IEFontStyleBits(TFontStyles Styles);

// The format table operations a memo's owner and its editor share.
// Index of the first record equal to Rec (use count ignored), else -1.
int32_t IEFindFormat(const TIETextFormatList& Formats, const TIETextFormatRec& Rec);
// Stores for character Index the index of the record equal to Rec (appending
// a copy with use count 0 when there is none) and counts the use.
void IESetCharFormat(TIETextFormatList& Formats, std::vector<int32_t>& CharFormats, int32_t Index,
                     const TIETextFormatRec& Rec);
// Removes every record with use count 0 and renumbers the characters' indexes.
void IECompactFormats(TIETextFormatList& Formats, std::vector<int32_t>& CharFormats);

// The layout half of the memo text control: the text, its per-character
// formats and the format table are lent by their owner (a memo object or the
// editor), laid out with word wrapping inside margins and drawn on a canvas.
// The caret and character places it computes serve the editor's caret moves.
class TIETextLayout {
 public:
  TIETextLayout();
  virtual ~TIETextLayout();
  TIETextLayout(const TIETextLayout&) = delete;
  TIETextLayout& operator=(const TIETextLayout&) = delete;

  // Lent buffers (nil: Prepare makes the layout's own). The owner takes them
  // back after the layout, which may have grown them.
  std::string* TextBuffer = nullptr;  // 8-bit text, character 10 breaks a line
  std::vector<int32_t>* CharFormats = nullptr;
  TIETextFormatList* Formats = nullptr;
  int32_t TextLength = 0;

  TIETextFormatRec CurrentFormat;
  int32_t SelectionStart = 0, SelectionEnd = 0, CaretPos = 0;
  std::unique_ptr<TFont> DefaultFont;
  std::unique_ptr<TBrush> CharBrush;
  uint8_t DefaultAlignment = 0;
  std::unique_ptr<TBrush> BoxBrush;
  std::unique_ptr<TPen> BorderPen;
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;  // percent of the box
  double Zoom = 1.0;
  bool IgnoreColors = false;
  bool GrowHeight = false;
  int32_t LineSpacing = 0;
  int32_t FixedLineHeight = 0;
  bool CollectLines = false;
  std::string WrappedText;

  bool UniformFormat() const { return fUniformFormat; }
  virtual void SetUniformFormat(bool Value);

  // Measures a character instead of the canvas (tests use fixed metrics):
  // Width, Height (the cell) and Leading of Ch in format F.
  std::function<void(const TIETextFormatRec& F, uint8_t Ch, int32_t& Width, int32_t& Height, int32_t& Leading)>
      MeasureHook;

  // Per-character places after a layout (index TextLength: the caret's place
  // past the end), and the caret.
  std::vector<int32_t> CharX, CharY, CharWidths, CharHeights, CharLeadings;
  int32_t CaretX = 0, CaretY = 0, CaretHeight = 0;

  // The buffers made ready for a layout and the editor's format.
  void Prepare();
  // Forgets the metrics so that the next layout measures again.
  virtual void Update();
  // Lays out the text in a box of W x H unzoomed pixels at (X0, Y0) of
  // Canvas and draws it; nothing unless W > 1 and H > 1.
  void LayoutAndDraw(TCanvas* Canvas, int32_t X0, int32_t Y0, int32_t W, int32_t H);

  int32_t FindFormat(const TIETextFormatRec& Rec) const;
  void SetCharFormat(int32_t Index, const TIETextFormatRec& Rec);
  bool GetCharFormat(int32_t Index, TIETextFormatRec& Rec) const;
  void CompactFormats();
  // The record made from DefaultFont, CharBrush and DefaultAlignment.
  TIETextFormatRec DefaultFormat() const;

 protected:
  // Grows the control by DY when the text needs it (a window does; a
  // layout on a canvas cannot).
  virtual bool GrowBy(int32_t DY) { (void)DY; return false; }
  // Keeps the metric arrays one entry per character after an edit and
  // forgets the metrics of the characters from Index on.
  void ResetMetricsFrom(int32_t Index);

 private:
  struct Record {
    int32_t X, Y;
    uint8_t Ch;
    int32_t Index;  // character index, -1 for a gap filler
    int32_t Format;
    bool Selected;
  };
  const TIETextFormatRec& FormatOf(int32_t Index) const;
  void ApplyFormatToCanvas(TCanvas* C, const TIETextFormatRec& F, double HeightFactor, bool Selected);
  void MeasureChar(TCanvas* C, int32_t Index);
  void DrawChar(TCanvas* C, int32_t X, int32_t Y, uint8_t Ch);
  bool IsSelected(int32_t Index) const;
  // The pen and brush of the box, and the box itself when Draw.
  void BeginDrawing(TCanvas* C, int32_t X0, int32_t Y0, int32_t W, int32_t H, bool Draw);
  // What drawing a line keeps from one character to the next: the format
  // last put on the canvas, and for a zoomed layout the list the
  // characters go to instead.
  struct DrawState {
    const TIETextFormatRec* Applied = nullptr;
    bool AppliedSelected = false;
    std::vector<Record>* Records = nullptr;
  };
  void DrawCharAt(TCanvas* C, int32_t X, int32_t Y, uint8_t Ch, int32_t Index, int32_t FormatIndex, DrawState& S);

  // Width, cell height and leading of each character in one font, kept per
  // format index so that a character measured once is not measured again;
  // the font fields tell whether the index still holds the same font.
  struct FontMetricTable {
    std::array<uint8_t, 256> FontName{};
    int32_t FontHeight = 0;
    uint8_t FontStyle = 0;
    uint32_t CheckedIn = 0;  // the layout that last found the font unchanged
    std::array<int32_t, 256> Width{}, Height{}, Leading{};
    std::array<bool, 256> Known{};
  };
  FontMetricTable& MetricTableOf(const TIETextFormatRec& F, size_t Slot);

 protected:
  // A laid-out line: its characters [Start, End), its band (from the
  // layout's origin) and a digest of what it draws there (characters,
  // formats, places, selection); then how it is drawn: the text's left
  // edge and baseline from the origin, the alignment's offset and the
  // justification's stretch, and whether it lies within the box.
  struct LaidLine {
    int32_t Start, End, Top, Height;
    uint64_t Digest;
    int32_t Left, Baseline, Offset;
    double Factor;
    bool Shown;
  };
  std::vector<LaidLine> fLines;
  // The characters of a laid-out line, with the gaps justification leaves.
  void DrawLine(TCanvas* C, int32_t X0, int32_t Y0, const LaidLine& L, DrawState& S);
  // Whether a line within the box reaches [fDrawTop, fDrawBottom).
  bool LineInDrawBand(const LaidLine& L, int32_t Y0) const;
  // Laying out without drawing (the lines, places and caret only); a layout
  // that would have to grow the box sets fWouldGrow instead.
  bool fLayoutOnly = false;
  bool fWouldGrow = false;
  // Lines whose band lies wholly outside [fDrawTop, fDrawBottom) are laid
  // out but not drawn.
  int32_t fDrawTop = INT32_MIN, fDrawBottom = INT32_MAX;
  // Draws the lines of the last layout again, at zoom 1, without laying
  // out: the text and its formats must be those that layout saw.
  void DrawLaidOut(TCanvas* Canvas, int32_t X0, int32_t Y0, int32_t W, int32_t H);

 private:
  std::vector<FontMetricTable> fMetricTables;
  uint32_t fLayoutCount = 0;
  bool fUniformFormat = false;
  std::string fOwnText;
  std::vector<int32_t> fOwnCharFormats;
  TIETextFormatList fOwnFormats;
  std::vector<bool> fMeasured;
  const TIETextFormatRec* fApplied = nullptr;
};

// Ctrl shortcuts of the memo editor, made with ShortCut at the vector unit's
// start-up (IETextControlStartup); zero before.
struct TIEMemoShortCuts {
  TShortCut AlignLeft = 0, AlignCenter = 0, AlignRight = 0, AlignJustify = 0;
  TShortCut Copy = 0, Cut = 0, Paste = 0, FontDialog = 0;
  TShortCut Bold = 0, Italic = 0, Underline = 0, ColorDialog = 0;
};
extern TIEMemoShortCuts IEMemoShortCuts;
// The clipboard format "PICTOR TEXTMEMO": the characters, a zero byte, then
// one 280-byte format record per character (0 before start-up).
extern UINT CF_PICTORTEXTMEMO;
// Registers the clipboard format and builds the shortcut table.
void IETextControlStartup();

// Reads a "PICTOR TEXTMEMO" block: the characters up to the zero byte and
// their records. False (nothing read) when the block has no zero byte or is
// too short for one record per character.
bool IEReadTextMemoBlock(const uint8_t* Data, size_t Size, std::string& Text, TIETextFormatList& Records);

// The memo editor: a window over the layout that edits the lent text with
// the keyboard, the mouse, the clipboard and the font and colour dialogs.
class TIETextControl : public TCustomControl, public TIETextLayout {
 public:
  explicit TIETextControl(TComponent* AOwner);
  ~TIETextControl() override;

  // Forgets every character's metrics and repaints.
  void Update() override;

  bool InsertMode = true;             // false: typing overwrites
  TBitmap* BackgroundPicture = nullptr;  // borrowed: shown behind a box that is not solid
  TNotifyEvent OnCursorMoved;         // after every mouse press and drag
  int32_t LastClickX = 0, LastClickY = 0;

  // ---- editing ----
  void InsertChar(uint8_t Ch);
  // Deletes the character at Index (nothing past the end); returns Index.
  int32_t DeleteChar(int32_t Index);
  void DeleteSelection();
  void CopyToClipboard();
  void PasteFromClipboard();
  // Alignment A for every character of the caret's paragraph.
  void SetAlignment(uint8_t A);
  // Face, height, style and colour of the selected characters.
  void SetCharFont(TFont* Font);
  void SetCharBackground(TColor Color);
  // Style bit S (1 bold, 2 italic, 4 underline, 8 strike-out).
  void ToggleStyle(uint8_t S);
  void GrowFont();
  void ShrinkFont();

  // ---- caret ----
  void CharLeft();
  void CharRight();
  void WordLeft();
  void WordRight();
  void LineStart();
  void LineEnd();
  void LineUp();
  void LineDown();
  void PlaceCaretAt(int32_t X, int32_t Y);
  void ExtendSelection(int32_t OldCaret, TShiftState Shift);

  void WndProc(TMessage& Message) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyPress(char32_t& Key) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  bool GrowBy(int32_t DY) override;

 private:
  uint8_t CharAt(int32_t Index) const;
  bool LaidOut() const;
  void FollowCaretFormat();
  // Applies Change to a copy of every selected character's format.
  void ChangeSelectedFormats(const std::function<void(TIETextFormatRec&)>& Change);
  void DoubleClickWord();
  // Invalidates the bands of the lines that typing changed (everything
  // when they cannot be told).
  void InvalidateChangedLines();
  std::unique_ptr<TBitmap> fOffscreen;
  bool fLinesPainted = false;  // fLines are those of the last paint
  // fLines are those of the text now, laid out by a keystroke for the paint
  // it asks for at once; that paint draws them without laying out again.
  bool fLaidOutForPaint = false;
};

// The one-line editor of text objects: Tab stays out of the text, and Tab
// and the page and arrow keys stay with the editor.
class TIEEdit : public TEdit {
 public:
  explicit TIEEdit(TComponent* AOwner) : TEdit(AOwner) {}
  void WndProc(TMessage& Message) override;

 protected:
  void KeyPress(char32_t& Key) override;
};
