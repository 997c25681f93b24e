#pragma once
// Memo text: the 280-byte character format record and the format table that
// a memo's characters index into.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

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

  bool fUniformFormat = false;
  std::string fOwnText;
  std::vector<int32_t> fOwnCharFormats;
  TIETextFormatList fOwnFormats;
  std::vector<bool> fMeasured;
  const TIETextFormatRec* fApplied = nullptr;
};
