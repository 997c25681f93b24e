#pragma once
// The "Vector Frames" dialog: a frame drawn as a metafile, rendered at
// exactly the picture's size (turned by a quarter when its orientation
// differs from the photo's) and laid over the photo as one blended layer
// whose centre colour becomes transparent. The frames lie in six folders
// under the program's "Vector" folder, one per type of frame.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "app/FrameKit.h"
#include "app/LayerFrame.h"
#include "components/FeCapPnl.h"
#include "components/Thumbview.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

// The rows 0 .. H - 1 of a frame drawn band by band: bands of Rows rows
// (a multiple of sixteen), the first one Shift rows (0 .. 15) shorter, so
// that every later band starts Shift rows before a multiple of sixteen.
struct TFrameBands {
  int32_t H = 0, Rows = 16, Shift = 0;
  int32_t Count() const { return (H + Shift + Rows - 1) / Rows; }
  int32_t BandOf(int32_t Y) const { return (Y + Shift) / Rows; }
  int32_t Top(int32_t Band) const { return std::max(0, Band * Rows - Shift); }
  int32_t Bottom(int32_t Band) const { return std::min(H, (Band + 1) * Rows - Shift); }
};

class TVectora : public TForm {
 public:
  explicit TVectora(TComponent* AOwner);

  TFECaptionPanel* FECaptionPanel1 = nullptr;  // "Types of frames"
  TSpeedButton *S1 = nullptr, *S2 = nullptr, *S3 = nullptr, *S4 = nullptr, *S5 = nullptr, *S6 = nullptr;
  TTHumbview* FView = nullptr;
  TLabel* Label1 = nullptr;  // "Zoom out image"
  TEdit* Edit2 = nullptr;
  TUpDown* Dal = nullptr;
  TButton* Button3 = nullptr;  // "Preview"
  TButton* Button4 = nullptr;  // "OK"
  TButton* Button2 = nullptr;  // "Cancel"

  // The message of Preview and OK with no frame selected.
  static const char* const kChooseFrame;
  // The folder (under the program folder) of the type button that is down.
  std::string TypeFolder() const;
  const layerframe::TLayerKeeper& Keeper() const { return FKeeper; }

  void CheckBut();
  void S1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  // Renders the selected metafile at the picture's size and lays it; the
  // document changes only once the metafile has loaded.
  void VectorFrame();
  std::unique_ptr<TBitmap32> AddBorder();
  // The frame picture for a background of W x H: File rendered at W x H,
  // or at H x W and turned clockwise when the orientations differ; its
  // centre colour made transparent white, and when its pixel (1, 1) is
  // then opaque black, every opaque black made opaque white.
  static std::unique_ptr<TBitmap32> RenderFrame(const std::string& File, int32_t W, int32_t H);
  // The same into Out. When Reuse is a W x H picture, Out takes its pixel
  // block over (Reuse gets Out's) once the metafile has loaded, and the
  // frame is written there. The frame is drawn band by band in Scratch
  // when given (kept for the next build), else in a picture of its own.
  static void RenderFrame(const std::string& File, int32_t W, int32_t H, TBitmap32& Out, TBitmap32* Reuse = nullptr,
                          TBitmap32* Scratch = nullptr);

 private:
  void FormActivate();
  // What the frame layer is built from besides the unframed picture, as
  // text: the metafile and the margin.
  std::string Settings() const;
  layerframe::TLayerKeeper FKeeper;
  // Where the bands of a frame are drawn before they are keyed (and turned)
  // into the frame's picture, kept from one build to the next while the
  // dialog shows.
  TBitmap32 FBandScratch;
  framekit::TToolShowing FShowing;
};

extern TVectora* Vectora;
