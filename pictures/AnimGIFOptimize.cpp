// AnimGIF frame optimiser: smaller colour maps, fewer extensions, pixels
// that repeat the previous frame made transparent, transparent borders
// cropped, while the animation shows the same pictures.
#include <algorithm>
#include <vector>

#include "pictures/AnimGIF.h"

namespace AnimGIF {

namespace animgif_optimize {

// Rectangles are half-open, so ones that merely touch do not overlap: spans 0..4 and 4..8 give
// Left 4 and Right 4, hence false. Out is written either way and may be inverted when the result
// is false.
bool Intersect(const TRect& A, const TRect& B, TRect& Out) {
  Out = TRect{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
              std::min(A.Bottom, B.Bottom)};
  return Out.Left < Out.Right && Out.Top < Out.Bottom;
}

// Scans up to the first match; a frame without pixel data compares end with end and gives false.
bool FrameUsesIndex(TGIFSubImage* Frame, uint8_t Index) {
  const uint8_t* p = Frame->Data();
  return std::find(p, p + Frame->DataSize(), Index) != p + Frame->DataSize();
}

}  // namespace animgif_optimize

using namespace animgif_optimize;

// ------------------------------------------------------------- frame steps

void TGIFSubImage::CropSubImage() {
  // The transparent index is stored in the graphic control extension, so without one there is
  // nothing to crop against.
  if (Empty() || !FTransparent || !FGCE) return;
  const uint8_t t = FGCE->TransparentColorIndex();
  auto columnHas = [&](int32_t x, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y <= y1; ++y)
      if (FData[size_t(y) * size_t(FWidth) + size_t(x)] != t) return true;
    return false;
  };
  int32_t x0 = 0;
  while (x0 < FWidth && !columnHas(x0, 0, FHeight - 1)) ++x0;
  // No column holds a visible pixel. The frame is emptied here, and OptimizeFrames checks Empty()
  // afterwards to delete it.
  if (x0 == FWidth) {
    ClearSubImage();
    return;
  }
  int32_t x1 = FWidth - 1;
  while (x1 > x0 && !columnHas(x1, 0, FHeight - 1)) --x1;
  auto rowHas = [&](int32_t y) {
    const uint8_t* row = FData.get() + size_t(y) * size_t(FWidth);
    return std::any_of(row + x0, row + x1 + 1, [&](uint8_t v) { return v != t; });
  };
  // This loop needs no bound: column x0 is known to hold a visible pixel, so some row between x0
  // and x1 stops it.
  int32_t y0 = 0;
  while (!rowHas(y0)) ++y0;
  int32_t y1 = FHeight - 1;
  while (y1 > y0 && !rowHas(y1)) --y1;
  const int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
  if (w == FWidth && h == FHeight) return;
  // The kept pixels are copied out first, because the old buffer and its row width are gone once
  // the frame is resized. With x0 = 2 and x1 = 6, w is 5 and each row copies columns 2 to 6.
  std::vector<uint8_t> kept(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(FData.get() + size_t(y0 + y) * size_t(FWidth) + size_t(x0), w, kept.data() + size_t(y) * size_t(w));
  // The frame only shrinks inside its old rectangle: the logical screen
  // stays as it is.
  FreeSubImageBitmap();
  DropMask();
  FreePixelData();
  // The offset moves by what was cut at the left and top, so the remaining pixels stay at the same
  // place on the screen.
  FLeft += x0;
  FTop += y0;
  FWidth = w;
  FHeight = h;
  AllocPixelData();
  std::copy(kept.begin(), kept.end(), FData.get());
}

// Changes only this frame's pixels; Previous is just read. After disposal 2 or 3 the pixels of
// Previous are no longer on the screen when this frame is drawn, so matching them would prove
// nothing.
void TGIFSubImage::MergeWithPrevious(TGIFSubImage* Previous) {
  if (Empty() || !Previous || Previous->Empty()) return;
  if (TGIFGraphicControlExtension* pg = Previous->GraphicControlExtension())
    if (pg->Disposal() == 2 || pg->Disposal() == 3) return;
  TRect overlap;
  if (!Intersect(FrameRect(), Previous->FrameRect(), overlap)) return;

  TGIFColorMap* map = EffectiveColorMap();
  TGIFColorMap* prevMap = Previous->EffectiveColorMap();
  const bool wasTransparent = FTransparent && FGCE;
  const bool prevTransparent = Previous->Transparent() && Previous->GraphicControlExtension();
  const uint8_t prevT = prevTransparent ? Previous->GraphicControlExtension()->TransparentColorIndex() : 0;
  // -1 means that no transparent index has been picked yet; chooseT runs at the first matching
  // pixel, so a frame without matches leaves its colour map alone.
  int32_t t = wasTransparent ? FGCE->TransparentColorIndex() : -1;
  if (t < 0) {
    // Room for one more colour is needed in case the index must be added.
    const int32_t local = FColorMap->Count();
    const int32_t global = FImage ? FImage->GlobalColorMap()->Count() : 0;
    // A map of 256 colours has no free index, so the frame is left as it is. This return also
    // covers a frame with neither a local map nor a picture, which is why chooseT can use FImage
    // for the global map.
    if (!((local > 0 && local < 256) || (local == 0 && global > 0 && global < 256))) return;
  }
  auto chooseT = [&] {
    if (FColorMap->Count() == 0 && FImage) {
      // Another frame's transparent index of the global map will do, unless
      // this frame shows that index itself: those pixels would vanish.
      for (int32_t i = 0; i < FImage->Count(); ++i) {
        TGIFSubImage* other = FImage->SubImage(i);
        if (other == this || other->ColorMap()->Count() > 0 || !other->Transparent() ||
            !other->GraphicControlExtension())
          continue;
        const uint8_t candidate = other->GraphicControlExtension()->TransparentColorIndex();
        if (!FrameUsesIndex(this, candidate)) return int32_t(candidate);
      }
    }
    TGIFColorMap* target = FColorMap->Count() > 0 ? static_cast<TGIFColorMap*>(FColorMap.get())
                                                  : static_cast<TGIFColorMap*>(FImage->GlobalColorMap());
    return target->Add(clBlack);
  };

  bool changed = false;
  for (int32_t y = overlap.Top; y < overlap.Bottom; ++y) {
    uint8_t* row = ScanLineOf(y - FTop);
    const uint8_t* prevRow = Previous->ScanLineOf(y - Previous->Top());
    for (int32_t x = overlap.Left; x < overlap.Right; ++x) {
      uint8_t& px = row[x - FLeft];
      const uint8_t prev = prevRow[x - Previous->Left()];
      if (t >= 0 && wasTransparent && px == uint8_t(t)) continue;
      // A transparent pixel in Previous shows something older, so its index says nothing about the
      // colour on the screen.
      if (prevTransparent && prev == prevT) continue;
      // Equal indices in one shared map are equal colours. Otherwise both indices must lie inside
      // their maps before the three colour bytes are compared, so index 3 here can match index 7
      // there.
      bool same = map == prevMap && px == prev;
      if (!same && px < map->Count() && prev < prevMap->Count())
        same = std::equal(map->Entry(px), map->Entry(px) + 3, prevMap->Entry(prev));
      if (!same) continue;
      if (t < 0) t = chooseT();
      px = uint8_t(t);
      changed = true;
    }
  }
  // Reached with a new index only if at least one pixel was changed to it. Without the flag those
  // pixels would be drawn in that index's colour.
  if (!wasTransparent && t >= 0) {
    TGIFGraphicControlExtension* g = FGCE;
    if (!g) {
      g = new TGIFGraphicControlExtension(this);
      FExtensions->Add(g);
    }
    g->SetTransparentColorIndex(uint8_t(t));
    g->SetTransparent(true);
  }
  // The cached bitmap and mask were built from the old pixels.
  if (changed) {
    FreeSubImageBitmap();
    DropMask();
  }
}

// --------------------------------------------------------------- optimiser

void TGIFImage::OptimizeFrames(uint8_t Options, uint8_t ReductionMethod, uint8_t, int32_t) {
  if (Empty()) return;
  // Painters are stopped before the list is locked for the rest of the run. A painter whose own
  // step led here is told to stop but not waited for.
  StopAllPainters();
  FPainters->LockList();
  struct Unlock {
    TThreadList* l;
    ~Unlock() { l->UnlockList(); }
  } unlock{FPainters.get()};

  // Fixed before frames are deleted. Skipped steps advance as well, so progress does not hinge on
  // Options: with 4 frames the total is 24 and the first step ends at 4 * 100 / 24 = 16.
  const int64_t total = int64_t(6) * Count();
  int64_t done = 0;
  auto advance = [&](int64_t n) {
    done += n;
    DoProgress(this, psRunning, uint8_t(std::min<int64_t>(100, done * 100 / total)), false, "Optimizing...");
  };
  DoProgress(this, psStarting, 0, false, "Optimizing...");
  try {
    // Colour maps: sorted by use, unused entries dropped.
    if (Options & gooColorMaps) {
      // Runs before merging because dropped entries make room: a full map of 256 colours with 10
      // unused shrinks to 246, and MergeWithPrevious can then add a transparent index.
      if (GlobalColorMap()->Count() > 0) GlobalColorMap()->Optimize();
      for (int32_t i = 0; i < Count(); ++i) {
        if (SubImage(i)->ColorMap()->Count() > 0) SubImage(i)->ColorMap()->Optimize();
        advance(1);
      }
    } else {
      advance(Count());
    }

    // Transparency nobody uses, and disposals that the next frame hides.
    if (Options & gooCleanup) {
      // Must precede the disposal loop, where a next frame counts as covering only if it is not
      // transparent.
      for (int32_t i = 0; i < Count(); ++i) {
        TGIFSubImage* f = SubImage(i);
        TGIFGraphicControlExtension* g = f->GraphicControlExtension();
        if (f->Transparent() && g && !f->Empty() && !FrameUsesIndex(f, g->TransparentColorIndex()))
          g->SetTransparent(false);
      }
      // For a frame at 10,10..20,20 and a next one at 0,0..50,50 the overlap equals the first, so
      // its disposal becomes 0. That also lets the merge step compare the two, which disposal 2
      // would prevent.
      for (int32_t i = 0; i + 1 < Count(); ++i) {
        TGIFSubImage* f = SubImage(i);
        TGIFSubImage* next = SubImage(i + 1);
        TGIFGraphicControlExtension* g = f->GraphicControlExtension();
        TRect overlap;
        // Only when the next frame covers this one whole does it matter
        // what this frame's area was restored to.
        if (g && (g->Disposal() == 2 || g->Disposal() == 3) && !next->Transparent() && !f->Empty() &&
            !next->Empty() && Intersect(f->FrameRect(), next->FrameRect(), overlap) && overlap == f->FrameRect())
          g->SetDisposal(0);
        advance(1);
      }
      // The loop above handles Count() - 1 pairs; this adds the last frame's share.
      advance(1);
    } else {
      advance(Count());
    }

    // Pixels that repeat what is already shown become transparent.
    if (Options & gooMerge) {
      // Goes from last to first so that each frame is compared before its predecessor loses
      // pixels. Of three identical frames, 2 matches 1 and then 1 matches 0; in the other order
      // frame 1 would already be transparent and frame 2 would find nothing to match.
      for (int32_t d = Count() - 1; d >= 1; --d) {
        // Disposal 3 puts back what was there before, so such frames are skipped: if frame 2 has
        // it, frame 3 is compared with frame 1.
        int32_t b = d - 1;
        while (b > 0 && SubImage(b)->GraphicControlExtension() &&
               SubImage(b)->GraphicControlExtension()->Disposal() == 3)
          --b;
        SubImage(d)->MergeWithPrevious(SubImage(b));
        advance(1);
      }
      advance(1);
    } else {
      advance(Count());
    }

    // Transparent borders cropped; frames left with nothing go, their delay
    // added to a transparent frame before them.
    if (Options & gooCrop) {
      const int32_t n = Count();
      // Backwards, so a deletion does not shift frames still to be visited, and delays can pile
      // up: with transparent frames of delay 5, 10 and 20, losing the last two gives 30 and then
      // 35.
      for (int32_t i = n - 1; i >= 0; --i) {
        TGIFSubImage* f = SubImage(i);
        // A frame cleared to the background after it clears its whole
        // rectangle, transparent border included: it keeps that border.
        const bool clearedAfter = f->GraphicControlExtension() && f->GraphicControlExtension()->Disposal() == 2;
        if (!f->Empty() && f->Transparent() && !clearedAfter) {
          const int32_t delay = f->GraphicControlExtension() ? f->GraphicControlExtension()->Delay() : 0;
          f->CropSubImage();
          if (f->Empty()) {
            if (i > 0 && SubImage(i - 1)->Transparent() && SubImage(i - 1)->GraphicControlExtension()) {
              TGIFGraphicControlExtension* pg = SubImage(i - 1)->GraphicControlExtension();
              // The file keeps 16 bits of delay: the sum saturates.
              pg->SetDelay(uint16_t(std::min(int32_t(pg->Delay()) + delay, 65535)));
            }
            FImages->Delete(i);
          }
        }
        advance(1);
      }
    } else {
      advance(Count());
    }

    // Extensions nothing needs to play the animation.
    if (Options & gooCleanup) {
      for (int32_t i = Count() - 1; i >= 0; --i) {
        TGIFSubImage* f = SubImage(i);
        TGIFExtensionList* exts = f->Extensions();
        for (int32_t j = exts->Count() - 1; j >= 0; --j) {
          TGIFExtension* e = exts->Extensions(j);
          bool drop = dynamic_cast<TGIFCommentExtension*>(e) || dynamic_cast<TGIFTextExtension*>(e) ||
                      dynamic_cast<TGIFUnknownAppExtension*>(e);
          // The loop extension survives only on the first frame of an animation. Frame 0 is
          // visited last, so Count() no longer includes the empty frames deleted on the way.
          if (dynamic_cast<TGIFAppExtNSLoop*>(e)) drop = !(i == 0 && Count() > 1);
          // A control extension goes only if it has no effect left. In a single picture delay and
          // disposal do not matter, but transparency or waiting for user input still keeps it.
          if (auto* g = dynamic_cast<TGIFGraphicControlExtension*>(e))
            drop = (g->Delay() == 0 || Count() == 1) && !g->Transparent() && !g->UserInput() &&
                   (g->Disposal() < 2 || Count() == 1);
          if (drop) exts->Delete(j);
        }
        // An empty frame stays as long as one of its extensions was kept.
        if (f->Empty() && exts->Count() == 0) FImages->Delete(i);
        advance(1);
      }
    } else {
      advance(Count());
      if ((Options & gooReduceColors) && ReductionMethod == 9) RaiseGIFError("Invalid reduction method");
    }
  } catch (...) {
    // Observers get an end for the start they saw, then the caller gets the exception. Steps
    // already done are not undone.
    DoProgress(this, psEnding, 0, false, "Optimizing...");
    throw;
  }
  FRenderedBitmap.reset();
  DoProgress(this, psEnding, 100, false, "Optimizing...");
}

}  // namespace AnimGIF
