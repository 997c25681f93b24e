#pragma once
// The transition object of a view: animates the change from the picture a
// view shows to another one. While it runs, a 1 ms timer on the application
// clock calls TimerTick; every tick composes one frame from the old and the
// new picture into FrameBitmap (24-bit) for the progress Step (0..1024) and
// copies it to the owner's window at (0, 0). When Duration has passed the
// object shows the new picture (when asked), stops and fires
// OnTransitionStop.
//
// Types 1..30 and iettPanZoom are drawn by the object's own step routines;
// types 31..163 by the procedures of IEExtraTransitionTable
// (imagelib/proc/ieXtraTransitions.h).
#include <cstdint>
#include <functional>
#include <vector>

#include "imagelib/core/ieview.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"

class TIEBitmap;

enum TIETransitionType : uint8_t {
  iettNone, iettCrossDissolve, iettFadeOut, iettFadeIn, iettFadeOutIn, iettLeftRight1, iettLeftRight2,
  iettRightLeft1, iettRightLeft2, iettUpDown1, iettUpDown2, iettDownUp1, iettDownUp2, iettFromUpLeft,
  iettFromUpRight, iettFromBottomLeft, iettFromBottomRight, iettMoveLeftRight1, iettMoveLeftRight2,
  iettMoveRightLeft1, iettMoveRightLeft2, iettMoveUpDown1, iettMoveUpDown2, iettMoveDownUp1, iettMoveDownUp2,
  iettRandomPoints, iettRandomBoxes, iettCenter1, iettCenter2, iettCenterZoom1, iettCenterZoom2,
  iettExpandFromLeft, iettExpandFromRight, iettExpandFromTop, iettExpandFromBottom, iettExpandFromTopLeft,
  iettExpandFromTopRight, iettExpandFromBottomLeft, iettExpandFromBottomRight, iettExpandInFromLeft,
  iettExpandInFromRight, iettExpandInFromTop, iettExpandInFromBottom, iettExpandInToVerticalCenter,
  iettExpandInToHorizon, iettExpandInFromSides, iettExpandInFromTopAndBottom, iettExpandOutFromHorizon,
  iettExpandOutFromVerticalCenter, iettWipeFromTopLeft, iettWipeFromTopRight, iettWipeFromBottomLeft,
  iettWipeFromBottomRight, iettWipeFromHorizon, iettWipeInFromSides, iettWipeOutFromVerticalCenter,
  iettBuildUpFromLeft, iettBuildUpFromRight, iettBuildUpFromTop, iettBuildUpFromBottom, iettUnrollFromLeft,
  iettUnrollFromRight, iettUnrollFromTop, iettUnrollFromBottom, iettSlideInFromLeft, iettSlideInFromRight,
  iettSlideInFromTop, iettSlideInFromBottom, iettSlideInFromTopAndBottom, iettShrinkToTopLeft,
  iettShrinkToTopRight, iettShrinkToBottomLeft, iettShrinkToBottomRight, iettShrinkToCenter,
  iettQuartersWipeInToCenter, iettQuartersExpandToCenter, iettQuartersSlideInToCenter,
  iettCurvedWipeFromLeft, iettCurvedWipeFromRight, iettCurvedWipeFromTop, iettCurvedWipeFromBottom,
  iettBarsInFromLeft, iettBarsInFromRight, iettBarsFromTop, iettBarsFromBottom, iettBarsLeftThenRight,
  iettBarsRightThenLeft, iettBarsTopThenBottom, iettBarsBottomThenTop, iettBarsFrombothSides,
  iettBarsFromTopAndBottom, iettShreddedFromLeft, iettShreddedFromRight, iettShreddedFromTop,
  iettShreddedFromBottom, iettShreddedFromTopAndLeft, iettShreddedFromTopAndRight,
  iettShreddedFromBottomAndLeft, iettShreddedFromBottomAndRight, iettShreddedFromHorizonAndLeft,
  iettShreddedFromHorizonAndRight, iettShreddedFromTopAndVerticalCenter,
  iettShreddedFromBottomAndVerticalCenter, iettShreddedToCenter, iettShreddedFromCenter,
  iettShreddedInToHorizon, iettShreddedInToVerticalCenter, iettShreddedOutFromHorizon,
  iettShreddedOutFromVerticalCenter, iettRectangularShred, iettTriangularShredToTopLeft,
  iettCurvedWipeFromTopLeft, iettCurvedWipeFromTopRight, iettCurvedWipeFromBottomLeft,
  iettCurvedWipeFromBottomRight, iettCircularWipeFromCenter, iettCircularWipeToCenter,
  iettCrisscrossWipeFromTopLeft, iettCrisscrossWipeFromTopRight, iettCrisscrossWipeFromBottomLeft,
  iettCrisscrossWipeFromBottomRight, iettCrisscrossWipeBounceFromTopLeft,
  iettCrisscrossWipeBounceFromTopRight, iettCrisscrossWipeBounceFromBottomLeft,
  iettCrisscrossWipeBounceFromBottomRight, iettCrisscrossWipeFromLeftRightAndTop,
  iettCrisscrossWipeFromLeftRightAndBottom, iettCrisscrossWipeFromLeftTopAndBottom,
  iettCrisscrossWipeFromTopLeftRightAndBottom, iettCrisscrossWipeFromRightTopAndBottom,
  iettCrisscrossWipeFromBottomLeftTopRight, iettWipeDiagonalFromTopLeft, iettWipeDiagonalFromTopRight,
  iettWipeDiagonalFromBottomLeft, iettWipeDiagonalFromBottomRight, iettDiagonalSweepClockwise,
  iettDiagonalSweepCounterClockwise, iettSweepClockwise, iettSweepCounterClockwise,
  iettStarburstClockwiseFromCenter, iettRotationalRectangle, iettRotationalStar, iettSpeckledWipeFromLeft,
  iettSpeckledWipeFromRight, iettSpeckledWipeFromTop, iettSpeckledWipeFromBottom, iettPushLeftAndSlideOut,
  iettPushRightAndSlideOut, iettPushUpAndSlideOut, iettPushDownAndSlideOut, iettPushAndSqueezeLeft,
  iettPushAndSqueezeRight, iettPushAndSqueezeUp, iettPushAndSqueezeDown, iettHorizontalBlinds,
  iettVerticalBlinds, iettUnevenBlindsFromLeft, iettUnevenBlindsFromRight, iettUnevenBlindsFromTop,
  iettUnevenBlindsFromBottom, iettRectanglesFromTheLeft, iettRectanglesFromTheRight,
  iettRectanglesFromTheTop, iettRectanglesFromTheBottom, iettPanZoom
};
constexpr int32_t IETransitionTypeCount = 165;

enum TIETransitionTimingKind : uint8_t { ietmLinear, ietmExponential, ietmLogarithmic };

using TIETransitionStepEvent = std::function<void(TObject* Sender, int32_t step)>;

class TIETransitionEffects : public TObject {
 public:
  // The object of Owner: idle, 1 x 1 bitmaps, a disabled 1 ms timer that the
  // view owns as a component (this object frees it).
  explicit TIETransitionEffects(TIEView* Owner);
  // Frees the row tables, the timer and the bitmaps. Does not stop: the
  // owner's paint lock stays and no event fires.
  ~TIETransitionEffects() override;
  TIETransitionEffects(const TIETransitionEffects&) = delete;
  TIETransitionEffects& operator=(const TIETransitionEffects&) = delete;

  // Starts a transition from what the owner shows to NewPicture (stretched
  // to the frame when its size differs): takes the owner's paint lock, sizes
  // the frame to the owner's client area and enables the timer. A running
  // transition is stopped first. Raises EInvalidOperation for a type out of
  // range, iettNone, iettPanZoom (see StartPanZoom), a missing picture or a
  // duration that is not positive.
  void Start(TBitmap* NewPicture, TIETransitionType Type, int32_t Duration = 1000,
             TIETransitionTimingKind Timing = ietmLinear, bool UpdateOnStop = false);
  // Starts a pan and zoom over Source (which must outlive the transition),
  // from the rectangle StartRect at Step 0 to EndRect at Step 1024.
  void StartPanZoom(TIEBitmap* Source, const TRect& StartRect, const TRect& EndRect, int32_t Duration = 1000,
                    TIETransitionTimingKind Timing = ietmLinear, bool UpdateOnStop = false);
  // Ends a running transition: timer off, flag cleared, bitmaps to 1 x 1,
  // the owner's paint lock lowered, the owner updated when UpdateOnStop is
  // set, then OnTransitionStop. Nothing when idle or of type iettNone.
  void Stop();
  // The timer handler: one frame per call while running.
  void TimerTick(TObject* Sender);

  bool Running() const { return fRunning; }
  TIEView* Owner() const { return fOwner; }
  TTimer* Timer() const { return fTimer; }
  TBitmap* OldBitmap() const { return fOldBitmap; }
  TBitmap* NewBitmap() const { return fNewBitmap; }
  TBitmap* FrameBitmap() const { return fFrameBitmap; }
  int32_t FrameWidth() const { return fFrameWidth; }
  int32_t FrameHeight() const { return fFrameHeight; }
  int32_t Step() const { return fStep; }
  int32_t PreviousCount() const { return fPreviousCount; }
  int32_t FrameCount() const { return fFrameCount; }
  TIETransitionType TransitionType() const { return fTransitionType; }
  int32_t Duration() const { return fDuration; }
  TIETransitionTimingKind Timing() const { return fTiming; }
  bool UpdateOnStop() const { return fUpdateOnStop; }
  uint32_t StartTick() const { return fStartTick; }

  // Composes the frame for Step into FrameBitmap exactly as a tick does,
  // without copying it anywhere (the frame keeps what earlier calls drew).
  void DrawFrame(int32_t Step);
  // The Step that a transition reaches Elapsed ms after its start, for the
  // given curve and duration: clamped to 0..1024.
  static int32_t StepAt(TIETransitionTimingKind Timing, uint32_t Elapsed, uint32_t Duration, int32_t Current);

  TNotifyEvent OnTransitionStop;
  TIETransitionStepEvent OnTransitionStep;

 private:
  void RebuildRows();
  void DrawOwnStep(int32_t s);
  void DrawExtraStep(int32_t s);
  void StepPanZoom(int32_t s);
  void CopyToOwner(TBitmap* Bitmap);

  TBitmap* fOldBitmap = nullptr;
  TBitmap* fNewBitmap = nullptr;
  TBitmap* fFrameBitmap = nullptr;
  TIEBitmap* fPanZoomSource = nullptr;
  std::vector<uint8_t*> fOldRows, fNewRows, fFrameRows;
  std::vector<RECT> fSpans;  // scratch of the polygon rows
  int32_t fFrameWidth = 1, fFrameHeight = 1;
  bool fRunning = false;
  TIEView* fOwner;
  TTimer* fTimer = nullptr;
  int32_t fStep = 0;
  int32_t fPreviousCount = 0;
  TIETransitionType fTransitionType = iettNone;
  int32_t fDuration = 1000;
  uint32_t fStartTick = 0;
  bool fUpdateOnStop = false;
  TRect fPanZoomStart, fPanZoomEnd;
  TIETransitionTimingKind fTiming = ietmLinear;
  int32_t fFrameCount = 0;
};

// Scales a source size into a destination size keeping its aspect ratio and
// centres it; a zero size gives zeros.
void IEFitRectKeepAspect(int32_t SrcWidth, int32_t SrcHeight, int32_t DstWidth, int32_t DstHeight, int32_t& X,
                         int32_t& Y, int32_t& Width, int32_t& Height);
