#pragma once
// The "Simple Frames" dialog: a ready-made frame picture from the program's
// "Lite" folder laid over the photo as one blended layer. The frame's
// centre colour becomes transparent and every other colour opaque, so the
// photo shows through its window; a frame drawn for the other orientation
// is turned by a quarter; the photo may shrink inside a white margin.
#include <memory>

#include "app/LayerFrame.h"
#include "app/FrameKit.h"
#include "components/Thumbview.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TLites : public TForm {
 public:
  explicit TLites(TComponent* AOwner);

  TTHumbview* FView = nullptr;
  TLabel* Label1 = nullptr;  // "Zoom out image behind the frame"
  TEdit* Edit2 = nullptr;
  TUpDown* Dal = nullptr;    // the white margin, per cent of the photo's width
  TButton* Button3 = nullptr;  // "Preview"
  TButton* Button4 = nullptr;  // "OK"
  TButton* Button2 = nullptr;  // "Cancel"

  void FormCreate(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  // Builds the frame layer from the selected tile; the document changes
  // only once the frame picture has loaded.
  void LiteFrame();
  // The unframed photo inside the white margin of Dal.
  std::unique_ptr<TBitmap32> AddBorder();

  const layerframe::TLayerKeeper& Keeper() const { return FKeeper; }

 private:
  void FormActivate();
  // What the frame layer is built from besides the unframed picture, as
  // text: the frame's file, the margin and the background's orientation.
  std::string Settings() const;
  layerframe::TLayerKeeper FKeeper;
  framekit::TToolShowing FShowing;
};

extern TLites* Lites;
