#pragma once
// The "Add Text" dialog: a formatted text in a rich edit (font, styles,
// colours, paragraph alignments, .txt and .rtf files) rendered line by line
// into a picture that the main window lays over the document as a text
// layer, with a transparent or a coloured background.
#include "gfx32/Gfx32_Image.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TTexter : public TForm {
 public:
  explicit TTexter(TComponent* AOwner);

  TRichEdit* Rtf = nullptr;  // the text; its font is the text font, its colour the background's
  TCoolBar* CoolBar1 = nullptr;
  TToolBar* ToolBar1 = nullptr;
  TToolButton* ToolButton7 = nullptr;   // "New"
  TToolButton* ToolButton6 = nullptr;   // "Load From File"
  TToolButton* ToolButton3 = nullptr;   // "Save"
  TToolButton* ToolButton4 = nullptr;   // "Font Properties"
  TToolButton* BoldButton = nullptr;
  TToolButton* ItBut = nullptr;
  TToolButton* Under = nullptr;
  TToolButton* ToolButton11 = nullptr;  // "Font Color"
  TToolButton* ToolButton5 = nullptr;   // "Background Color"
  TToolButton* ToolButton12 = nullptr;  // left
  TToolButton* ToolButton13 = nullptr;  // centre
  TToolButton* ToolButton14 = nullptr;  // right
  TCheckBox* CheckBox1 = nullptr;       // "Interpolation"
  TCheckBox* Alpha = nullptr;           // "Transparent background "
  TCheckBox* Peren = nullptr;           // "Transfer words"
  TImage32* Image = nullptr;            // the rendered picture
  TButton* Button3 = nullptr;           // "Preview"
  TButton* Button1 = nullptr;           // "OK"
  TButton* Button2 = nullptr;           // "Cancel"
  TButton* Button4 = nullptr;           // "TEST", hidden
  TSpeedButton* SpeedButton1 = nullptr; // hidden: shows Select Texture
  TFontDialog* FontDialog1 = nullptr;
  TColorDialog* ColorDialog1 = nullptr;
  TOpenDialog* OpenDialog1 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;

  // The antialiasing level the text is rendered with; 0 from activation.
  int32_t AALevel = 0;

  // Renders the editor's text into Image's bitmap: with Mode 555 a mask
  // (white letters on transparent black), otherwise the coloured picture.
  // The size is measured with the bitmap's font before the editor's font is
  // taken over, so a second run measures with the editor's font.
  void RenderIt(int32_t Mode);

  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button4Click(TObject*) {}
  void SpeedButton1Click(TObject* Sender);
  void ToolButton7Click(TObject* Sender);
  void ToolButton6Click(TObject* Sender);
  void ToolButton3Click(TObject* Sender);
  void ToolButton4Click(TObject* Sender);
  void ToolButton11Click(TObject* Sender);
  void ToolButton5Click(TObject* Sender);
  void BoldButtonClick(TObject* Sender);
  void ItButClick(TObject* Sender);
  void UnderClick(TObject* Sender);
  void ToolButton12Click(TObject* Sender);
  void ToolButton13Click(TObject* Sender);
  void ToolButton14Click(TObject* Sender);
  // The alignment named by the sender's Tag.
  void ToolButton1Click(TObject* Sender);
  void PerenClick(TObject* Sender);
};

extern TTexter* Texter;
