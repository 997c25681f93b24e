#pragma once
// "Artistic Frames": a moulding-style frame painted around the photo from
// one corner tile of the program's "Super" folder. The background grows by
// the frame thickness on every side; the tile, repeated along each edge and
// turned or flipped to face it, forms the four sides, and the corners are
// mitred along their diagonals.
#include <memory>
#include <string>

#include "app/FrameKit.h"
#include "components/Thumbview.h"
#include "gfx32/Gfx32.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TSuper : public TForm {
 public:
  explicit TSuper(TComponent* AOwner);
  ~TSuper() override;

  TTHumbview* FView = nullptr;  // the corner tiles
  TLabel* Label1 = nullptr;     // "Frame thickness"
  TEdit* Edit2 = nullptr;
  TUpDown* Dal = nullptr;          // thickness in per cent of the photo's width, 1..35
  TCheckBox* FITA = nullptr;       // "Fit to window"
  TCheckBox* CheckBox1 = nullptr;  // linear final stretch; never shown
  TButton* Button3 = nullptr;      // "Preview"
  TButton* Button4 = nullptr;      // "OK"
  TButton* Button2 = nullptr;      // "Cancel"

  void FormCreate(TObject* Sender);
  // Saves the background, at the first activation after the dialog is
  // shown only (later ones, after a message box over it, take nothing new).
  void FormActivate(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  // Puts back the background saved on activation and shows the bottom
  // layer; every close but OK does the same.
  void Button2Click(TObject* Sender);

  // Frames UnframedPicture with the selected tile (the first one when none
  // is selected) and makes the result the background, the bottom layer
  // hidden. Throws, leaving the document as it was, when the thickness
  // rounds to nothing, the folder holds no tile or the tile cannot be read.
  void Framing();

  // The thickness in pixels of Percent per cent of Width, rounded halves to
  // even.
  static int32_t FrameThickness(int32_t Percent, int32_t Width);
  // Out := Photo inside a frame Thickness pixels wide built from Tile.
  // A tile that is not square is first stretched to a square of its width;
  // a tile larger than the thickness is first stretched to Thickness x
  // Thickness, so the frame is never built larger than the output. Filter
  // is the final stretch's. Throws for an empty photo or tile or a
  // thickness under one pixel; Photo and Tile are not changed.
  static void BuildFrame(TBitmap32* Photo, TBitmap32* Tile, int32_t Thickness, TStretchFilter Filter,
                         TBitmap32* Out);

 private:
  framekit::TKeptBackground FSavedBackground;
  framekit::TToolShowing FShowing;
  // The selected tile's file, choosing the first tile when none is.
  std::string ChosenTile();
  // What the frame is built from besides the unframed picture, as text
  // (choosing the first tile when none is).
  std::string Settings();
};

extern TSuper* Super;
