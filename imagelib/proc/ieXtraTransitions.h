#pragma once
// The table of named transition effects and the drawing procedures of the
// transition types 31..163. Each procedure draws one frame of its effect for
// a progress in percent onto a canvas that shows the previous frame: it draws
// only the new picture (or moves what the canvas shows) and leaves the canvas
// without a clipping region.
#include <cstdint>
#include <vector>

#include "platform/vcl/Graphics.h"

// Canvas: the frame; OldImage is never read; R: the frame rectangle (0, 0,
// W, H); Flag: 1; Percent: 0..100.
using TIEExtraTransitionProc = void (*)(TCanvas* Canvas, TBitmap* OldImage, TBitmap* NewImage, const TRect& R,
                                        int32_t Flag, int32_t Percent);

namespace ieXtraTransitions {
struct TEffect {
  const char* Name;
  TIEExtraTransitionProc Proc;  // nullptr for the types the transition object draws itself
};
}  // namespace ieXtraTransitions

// Entry i belongs to transition type i + 1: entries 0..29 carry only a name,
// entries 30..162 a name and a procedure.
constexpr int32_t IEExtraTransitionCount = 163;
extern const ieXtraTransitions::TEffect IEExtraTransitionTable[IEExtraTransitionCount];

// The percentage a table effect draws for a transition's Step (0..1024):
// Round(Step / 1024 x 100), halves to even.
int32_t IETransitionPercent(int32_t Step);

// The sizes and progress of a frame: Width and Height of R; the longer side
// advances by MulDiv(L, Percent, 100), the shorter one in proportion;
// Unit = MulDiv(L, Flag, 90) (0 for a longer side under 45 pixels).
void IETransitionMetrics(const TRect& R, int32_t Flag, int32_t Percent, int32_t& Width, int32_t& Height,
                         int32_t& DoneX, int32_t& DoneY, int32_t& Unit);
// For the region rows made of one polygon (131 to 134, 137, 138, 140 and
// 141): the pixels their procedure draws from the new picture, as one-row
// rectangles within the frame (0, 0, W, H), top to bottom, in place of what
// Spans held; false, leaving Spans alone, for every other type.
bool IETransitionPolygonSpans(int32_t Type, const TRect& R, int32_t Flag, int32_t Percent, std::vector<RECT>& Spans);
// Stretches SourceRect of Bitmap (cut to its bounds) into DestRect in the
// HALFTONE mode, mirrored on the axes asked.
void IEStretchDrawFlipped(TCanvas* Canvas, const TRect& DestRect, TBitmap* Bitmap, const TRect& SourceRect,
                          bool FlipHorizontal, bool FlipVertical);
void IESinCos(long double Angle, long double& SinValue, long double& CosValue);
// Turns the points about the centre by Angle (radians; clockwise on the
// screen for a positive angle), rounding halves to even.
void IERotatePoints(std::vector<TPoint>& Points, int32_t CenterX, int32_t CenterY, long double Angle);
HRGN IECreateTriangleRegion(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
HRGN IECreateSectorRegion(int32_t CenterX, int32_t CenterY, int32_t Radius, long double StartAngle,
                          long double EndAngle, int32_t Count);
// Bars 5 pixels thick on a 10-pixel pitch; kinds 1 (from the right or the
// bottom), 2 (from the left or the top), 3 (both sides), 4 and 5 (one side
// then the other); 0 for none.
HRGN IECreateBarsRegion(int32_t A, int32_t B, int32_t Width, int32_t Height, int32_t Snap, int32_t HorizontalKind,
                        int32_t VerticalKind);
// Ragged strips 5 pixels apart (kinds 1..4), jittered through Random.
HRGN IECreateRandomBarsRegion(int32_t A, int32_t B, int32_t Width, int32_t Height, int32_t HorizontalKind,
                              int32_t VerticalKind);
// Strips with speckles ahead of their edge (kinds 1 and 2).
HRGN IECreateSpeckledRegion(int32_t A, int32_t B, int32_t Width, int32_t Height, int32_t HorizontalKind,
                            int32_t VerticalKind);
