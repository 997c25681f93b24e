#pragma once
// What the three tools that lay one blended frame layer over the photo share
// (Simple Frames, Masks, Vector Frames): keeping the document's layers while
// the dialog previews, laying the frame layer, the white margin around the
// photo, the quarter-turn rule for frame pictures, the key pixel, and the
// keys of a dialog whose thumbnail browser takes every key.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/FrameKit.h"
#include "components/Thumbview.h"
#include "gfx32/Gfx32.h"
#include "gfx32/Gfx32_Layers.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace layerframe {

// A frame layer made outside the document, its picture built in place
// before it is laid: what a build throws away frees it.
struct TLayerFree {
  void operator()(TBitmapLayer* Layer) const { Layer->Free(); }
};
using TFrameLayer = std::unique_ptr<TBitmapLayer, TLayerFree>;
TFrameLayer NewFrameLayer();

// The document's layers and background from a tool dialog's showing to its
// closing. The first frame laid takes the layers the document held out of
// it (the layers themselves, with their pictures, places, draw modes,
// opacities and visibility); Restore puts them back in their order with the
// layer that was selected, Commit frees them.
class TLayerKeeper {
 public:
  TLayerKeeper() = default;
  TLayerKeeper(const TLayerKeeper&) = delete;
  TLayerKeeper& operator=(const TLayerKeeper&) = delete;
  ~TLayerKeeper();

  // At the dialog's activation. The background as shown is kept without a
  // copy: until the first frame is laid the background itself is that
  // picture, and laying the frame moves its pixels aside instead of
  // dropping them.
  void Prepare();
  // Bordered (the photo inside its margin), or the unframed picture when
  // Bordered is null, becomes the document's background, and Frame its one
  // layer: its picture drawn blended, stretched linearly over the whole
  // background, scaled with the view, and selected. The layers before it
  // leave the document: the ones found at the showing are kept, an earlier
  // frame layer is freed.
  TBitmapLayer* Lay(std::unique_ptr<TBitmap32> Bordered, TFrameLayer Frame);
  // The same with Picture (taken over) as the frame layer's picture.
  TBitmapLayer* Lay(std::unique_ptr<TBitmap32> Bordered, std::unique_ptr<TBitmap32> Picture);
  // Lay with the unframed picture as the background, which while the
  // dialog shows takes the unframed picture's pixel block instead of a
  // copy of it: the document's unframed picture holds the background's
  // old block meanwhile, and gets its own back at OK (the background then
  // keeps a copy), at a restore, at a margin laid and at the closing.
  // Until then Unframed() is where the unframed photo's pixels are.
  TBitmapLayer* LayOverUnframed(TFrameLayer Frame);
  // The picture holding the unframed photo's pixels: the document's
  // unframed picture, or the background while they are lent to it.
  const TBitmap32* Unframed() const;
  // The unframed photo inside its margin of Dal per cent (AddBorder),
  // drawn from the unframed picture with its own draw settings.
  std::unique_ptr<TBitmap32> Bordered(int32_t Dal);
  // OK: the kept layers are freed, and the background carries no painted
  // frame any more (what changes it next renews the unframed picture).
  void Commit();
  // Every close but OK, after a frame was laid: the background as it was
  // at the showing, the frame layer freed, the kept layers back in their
  // order, the layer that was selected selected again. Without a frame laid
  // nothing changes.
  void Restore();
  // At every close: the saved background goes; layers still kept go back.
  void Release();

  // The background as shown: the pixels moved aside, else the background
  // itself while the dialog shows; nullptr once it closed.
  TBitmap32* SavedBackground() const;
  // The picture of the frame layer laid since the showing (or since the
  // last OK or restore), while that layer is still in the document; null
  // otherwise. A new frame the same size may take its pixel block over
  // (TBitmap32::SwapPixels) just before it replaces that layer, instead of
  // a fresh block that every page of must first be given to the process.
  TBitmap32* LaidPicture() const;
  // The layers taken out of the document, bottom first.
  const std::vector<TCustomLayer*>& Kept() const { return FKept; }
  // The frame layer just laid was built from Settings; laying another,
  // a restore, an OK or the closing forgets it.
  void MarkBuilt(std::string Settings) { FBuilt.Mark(std::move(Settings)); }
  // Whether the frame layer laid since the showing is still in the
  // document and was built from Settings.
  bool Built(const std::string& Settings) const { return FLaid && FBuilt.Is(Settings); }

 private:
  TBitmapLayer* LayFrame(std::unique_ptr<TBitmap32> Bordered, TFrameLayer Frame, bool Lend);
  void PutBack();
  // The unframed picture and the background exchange their pixel blocks:
  // lent, or given back.
  void SwapUnframed();
  // Gives the lent pixels back, the background keeping a copy of them.
  void EndLend();
  // Forgets the laid frame layer (which stays where it is).
  void ForgetLaid();
  // While the background's pixels are still the picture as shown:
  // Replacement's pixels and draw settings become the background's and
  // the background's own are moved aside, and the answer is true.
  bool KeepBackground(TBitmap32& Replacement);
  std::unique_ptr<TBitmap32> FSaved;
  bool FSavedHeld = false;  // FSaved holds the background as shown
  bool FShowing = false;
  TBitmapLayer* FLaid = nullptr;  // cleared by the layer's OnDestroy
  std::vector<TCustomLayer*> FKept;
  TPositionedLayer* FSelected = nullptr;
  bool FTaken = false;
  bool FLent = false;  // the background holds the unframed picture's pixel block
  framekit::TBuiltFrom FBuilt;
};

// Photo inside an opaque white margin of round(Dal * W / 100) pixels on
// each side (W the photo's width), the photo drawn with its own draw mode.
std::unique_ptr<TBitmap32> AddBorder(TBitmap32* Photo, int32_t Dal);
// The background a frame goes around: the unframed picture inside the
// margin when Dal is not 0, otherwise a copy of it.
std::unique_ptr<TBitmap32> FrameBase(int32_t Dal);

// Whether a frame of aspect A (width / height) turns by a quarter for a
// picture of aspect B: when one is at least 1 and the other at most 1, so a
// square frame or picture always turns.
bool TurnsFor(double A, double B);

// The pixel at (round(W / 2), round(H / 2)), halves to even: the colour of
// a frame's window.
TColor32 CentrePixel(TBitmap32* Picture);

// The white browser of frame material at (X, Y) on Parent: tiles of at
// most 200 pixels shown at 60 %, the keyboard and scrolling handled, with
// the settings the tools share.
TTHumbview* MakeToolView(TForm* Form, TWinControl* Parent, int32_t X, int32_t Y, int32_t W, int32_t H,
                         const char* Name, TScrollMode Scroll, bool MinMemory);

// The margin's label Caption, its edit Edit2 and up-down Dal (0 .. Max,
// Position) at (X, Y), the edit typed in as well; the edit comes first in
// the tab order, so that Return and Esc reach OK and Cancel.
void PlaceMargin(TForm* Form, int32_t X, int32_t Y, int32_t LabelWidth, const char* Caption, int32_t Max,
                 int32_t Position, TLabel*& Label, TEdit*& Edit, TUpDown*& UpDown);

// Return and Esc while a tool's browser has the focus: see FrameKit.
using framekit::PassDialogKeys;

}  // namespace layerframe
