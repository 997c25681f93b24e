// VxGIF::TGIFImage conversions to and from other graphics, drawing and the
// clipboard.
#include <algorithm>
#include <cstring>

#include "components/AniFile.h"
#include "components/VCLUtils.h"
#include "pictures/VxGIF.h"
#include "pictures/VxGIFConst.h"
#include "platform/winapi/WinBase.h"

namespace VxGIF {

// Puts the frame in the list and makes it active before filling it, because the frame's Assign
// ends by calling UpdateScreenSize on this image. An empty Value makes that Assign return early,
// yet the frame stays in the list and its index is returned.
int32_t TGIFImage::AddFrame(TGraphic* Value) {
  FFrames.push_back(std::make_unique<TGIFFrame>(this));
  const int32_t index = FrameCount() - 1;
  ActiveFrame = index;
  FFrames.back()->Assign(Value);
  // Starting from Version 0, the first frame gives 1 (87a) and the second gives 2 (89a).
  if (Version == 0) Version = 1;
  if (FrameCount() > 1) Version = 2;
  return index;
}

void TGIFImage::Assign(TPersistent* Source) {
  if (!Source) {
    Clear();
    Changed(this);
    return;
  }
  if (auto* src = dynamic_cast<TGIFImage*>(Source)) {
    if (src == this) return;
    // Shares the data object instead of copying it, so a later change to the global colour table
    // or comment through either image shows in both.
    FData = src->FData;
    Version = src->Version;
    BackgroundColor = src->BackgroundColor;
    LoopCount = src->LoopCount;
    LoopAnimation = src->LoopAnimation;
    FreeFrames();
    for (const auto& sf : src->FFrames) {
      auto f = std::make_unique<TGIFFrame>(this);
      TGIFFrame* raw = f.get();
      FFrames.push_back(std::move(f));
      raw->Assign(sf.get());
      // The frames have different owners, so the frame's Assign has just set LocalColors to true.
      // Both images now share one global table, so the source's own flag holds again.
      raw->LocalColors = sf->LocalColors;
    }
    // Copied after the loop because each frame's Assign calls UpdateScreenSize, which would
    // otherwise have the last word over the source's screen size.
    ScreenWidth = src->ScreenWidth;
    ScreenHeight = src->ScreenHeight;
    ActiveFrame = src->ActiveFrame;
    Changed(this);
    return;
  }
  if (auto* frame = dynamic_cast<TGIFFrame*>(Source)) {
    Clear();
    if (frame->Owner()) {
      TGIFData* sd = frame->Owner()->Data();
      // Unlike the image case above, the values are copied into this image's own data object, so
      // the two images stay independent.
      FData->AspectRatio = sd->AspectRatio;
      FData->BitsPerPixel = sd->BitsPerPixel;
      FData->ColorResolution = sd->ColorResolution;
      FData->ColorTable = sd->ColorTable;
    }
    FFrames.push_back(std::make_unique<TGIFFrame>(this));
    ActiveFrame = 0;
    FFrames.back()->Assign(frame);
    if (Version == 0) Version = 1;
    Changed(this);
    return;
  }
  if (auto* bmp = dynamic_cast<TBitmap*>(Source)) {
    Clear();
    AddFrame(bmp);
    Changed(this);
    return;
  }
  if (auto* cursor = dynamic_cast<TAnimatedCursorImage*>(Source)) {
    Clear();
    BackgroundColor = clWindow;
    for (int32_t i = 0; i < cursor->GetFrameCount(); ++i) {
      const int32_t index = AddFrame(cursor->GetFrameIcon(i));
      // Display rates are in 1/60 s.
      Frames(index)->Delay = uint16_t(std::clamp(cursor->GetFrame(i)->Rate * 100 / 6, 0, 65535));
    }
    Changed(this);
    return;
  }
  TGraphic::Assign(Source);
}

void TGIFImage::AssignTo(TPersistent* Dest) {
  if (auto* gif = dynamic_cast<TGIFImage*>(Dest)) {
    gif->Assign(this);
    return;
  }
  auto* graphic = dynamic_cast<TGraphic*>(Dest);
  if (!graphic) {
    TGraphic::AssignTo(Dest);
    return;
  }
  if (Empty()) {
    graphic->Assign(nullptr);
  } else if (ActiveFrame < 0) {
    graphic->Assign(ActiveBitmap());
  } else {
    // Goes through the frame rather than its bitmap, so that a bitmap destination also receives
    // the transparent colour.
    Frames(ActiveFrame)->AssignTo(graphic);
  }
}

void TGIFImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (ActiveFrame < 0 || ActiveFrame >= FrameCount()) return;
  Frames(ActiveFrame)->DrawFrame(ACanvas, Rect, Transparent());
}

void TGIFFrame::DrawFrame(TCanvas* ACanvas, const TRect& ARect, bool ATransparent) {
  // Decodes the raster if no bitmap exists yet, so the first paint of a frame can take longer than
  // later ones.
  TBitmap* bmp = Bitmap();
  if (ATransparent && TransparentColor != clNone) {
    StretchBitmapRectTransparent(ACanvas, ARect.Left, ARect.Top, ARect.Width(), ARect.Height(),
                                 TRect(0, 0, bmp->Width(), bmp->Height()), bmp, TransparentColor);
  } else {
    ACanvas->StretchDraw(ARect, bmp);
  }
}

void TGIFFrame::Assign(TPersistent* Source) {
  if (!Source) {
    ClearFrame();
    FBitmap.reset();
  } else if (auto* src = dynamic_cast<TGIFFrame*>(Source)) {
    if (src == this) return;
    // The compressed raster is shared with the source frame, while a decoded bitmap, if there is
    // one, goes into a separate TBitmap.
    RasterItem = src->RasterItem;
    // A frame from another image was made against that image's global table, so it must carry its
    // own colours here.
    LocalColors = (src->FOwner == FOwner) ? src->LocalColors : true;
    Left = src->Left;
    Top = src->Top;
    Interlaced = src->Interlaced;
    if (src->FBitmap) {
      FBitmap = std::make_unique<TBitmap>();
      FBitmap->Assign(src->FBitmap.get());
    }
    TransparentColor = src->TransparentColor;
    Delay = src->Delay;
    Disposal = src->Disposal;
    Grayscale = src->Grayscale;
    Corrupted = src->Corrupted;
    if (TStringList* lines = src->FrameComment(false); lines && lines->Count() > 0) SetFrameComment(lines);
  } else if (auto* img = dynamic_cast<TGIFImage*>(Source)) {
    if (img->FrameCount() == 0) {
      ClearFrame();
      FBitmap.reset();
    } else {
      // The nested call has already updated the screen size, hence the return. With no active
      // frame (-1), frame 0 is taken.
      Assign(img->Frames(img->ActiveFrame < 0 ? 0 : img->ActiveFrame));
      return;
    }
  } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
    // An empty graphic leaves the frame's previous content and the screen size untouched.
    if (graphic->Empty()) return;
    ClearFrame();
    FBitmap = std::make_unique<TBitmap>();
    auto* srcBmp = dynamic_cast<TBitmap*>(graphic);
    try {
      FBitmap->Assign(graphic);
      if (srcBmp) FBitmap->SetMonochrome(srcBmp->Monochrome());
    } catch (const Exception&) {
      // Graphics a bitmap cannot take (an icon, say) are drawn on a fuchsia ground.
      FBitmap = std::make_unique<TBitmap>();
      FBitmap->Canvas()->Brush()->SetColor(clFuchsia);
      FBitmap->SetSize(graphic->Width(), graphic->Height());
      FBitmap->Canvas()->FillRect(TRect(0, 0, graphic->Width(), graphic->Height()));
      FBitmap->Canvas()->Draw(0, 0, graphic);
    }
    if (graphic->Transparent()) {
      if (srcBmp) {
        TransparentColor = srcBmp->TransparentColor();
      } else {
        // After the fallback above the brush is still fuchsia, so the ground the drawn graphic
        // left uncovered becomes transparent. GetNearestColor gives the colour the bitmap's canvas
        // can really show, which is what its pixels hold.
        const COLORREF brush = COLORREF(ColorToRGB(FBitmap->Canvas()->Brush()->Color())) & 0xFFFFFF;
        TransparentColor = TColor(GetNearestColor(FBitmap->Canvas()->Handle(), brush));
      }
    }
  } else {
    TPersistent::Assign(Source);
    return;
  }
  if (FOwner) FOwner->UpdateScreenSize();
}

void TGIFFrame::AssignTo(TPersistent* Dest) {
  if (dynamic_cast<TGIFFrame*>(Dest) || dynamic_cast<TGIFImage*>(Dest)) {
    Dest->Assign(this);
    return;
  }
  auto* graphic = dynamic_cast<TGraphic*>(Dest);
  if (!graphic) {
    TPersistent::AssignTo(Dest);
    return;
  }
  graphic->Assign(Bitmap());
  if (auto* bmp = dynamic_cast<TBitmap*>(graphic); bmp && TransparentColor != clNone) {
    const COLORREF c = COLORREF(ColorToRGB(TransparentColor)) & 0xFFFFFF;
    bmp->SetTransparentColor(TColor(GetNearestColor(bmp->Canvas()->Handle(), c)));
    bmp->SetTransparent(true);
  }
}

// The "GIF Image" clipboard block is a 4-byte length followed by a GIF file.
void TGIFImage::LoadFromClipboardFormat(TClipboardFormat AFormat, std::vector<uint8_t>& AData, HPALETTE APalette) {
  // A GIF block on the clipboard takes precedence over AFormat and AData. The handle still belongs
  // to the clipboard, so its bytes are copied and it is not freed here.
  HANDLE gifBlock = GIFClipboardFormat != 0 ? GetClipboardData(GIFClipboardFormat) : nullptr;
  if (gifBlock) {
    const std::vector<uint8_t> bytes = GlobalBytes(static_cast<HGLOBAL>(gifBlock));
    TMemoryStream m;
    if (!bytes.empty()) m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    m.SetPosition(0);
    // Reading the length moves the stream on 4 bytes, to the start of the GIF file that ReadGIF
    // expects.
    const int32_t length = m.ReadI32LE();
    ReadGIF(length, &m, false);
    if (FrameCount() > 0) {
      ActiveFrame = 0;
      // A picture offered as CF_DIB becomes frame 0's bitmap, which spares decoding that frame;
      // otherwise Bitmap() decodes it on first use.
      if (HANDLE dib = GetClipboardData(CF_DIB)) {
        std::vector<uint8_t> dibBytes = GlobalBytes(static_cast<HGLOBAL>(dib));
        auto bmp = std::make_unique<TBitmap>();
        bmp->LoadFromClipboardFormat(TClipboardFormat(CF_DIB), dibBytes, APalette);
        Frames(0)->FBitmap = std::move(bmp);
      }
    }
    return;
  }
  TBitmap bmp;
  bmp.LoadFromClipboardFormat(AFormat, AData, APalette);
  Assign(&bmp);
}

void TGIFImage::SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) {
  if (FrameCount() == 0) return;
  Frames(0)->Bitmap()->SaveToClipboardFormat(AFormat, AData, APalette);
  // The GIF block is added only if every frame already has a raster. A single frame holding just a
  // bitmap means that only frame 0's picture is offered.
  for (const auto& f : FFrames)
    if (!f->RasterItem->RasterData || f->RasterItem->RasterData->Size() == 0) return;
  if (GIFClipboardFormat == 0) return;
  TMemoryStream m;
  WriteGIF(&m, true);
  HGLOBAL block = GlobalFromBytes(m.Memory(), size_t(m.Size()));
  if (!block) throw EOutOfMemory("Out of memory");
  // On success the system owns the block and it must not be freed; on failure it is still ours to
  // release.
  if (!SetClipboardData(GIFClipboardFormat, block)) GlobalFree(block);
}

}  // namespace VxGIF
