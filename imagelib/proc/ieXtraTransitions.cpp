// The extra transition effects: the copy family (stretched copies of
// rectangles of the new picture or of the frame itself) and the region family
// (the whole new picture drawn through a clipping region).
#include "imagelib/proc/ieXtraTransitions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/rtl/Math.h"

namespace ieXtraTransitions_cpp {

// Rounds halves to even (the current rounding mode is to nearest).
int32_t RoundEven(long double v) { return int32_t(std::rint(v)); }

// The divisor of the rows that split the frame into Unit parts: a frame
// whose longer side is under 45 pixels has Unit 0 and draws as Unit 1.
int32_t SafeUnit(int32_t Unit) { return std::max(Unit, 1); }

// Integer products of the region rows, kept in 64 bits.
int32_t MulDivT(int64_t a, int64_t b, int64_t c) { return int32_t(a * b / c); }

// What a drawing step knows about its progress: W and H are the frame's size, X and Y the finished
// parts of them, Unit a step size for patterns and P the percentage. A frame of 200 x 100 at 25
// percent with Flag 9 has X = 50, Y = 25 and Unit = 20.
struct Frame {
  int32_t W, H, X, Y, Unit, P;
};

// Just the extent of R reaches the frame. Its Left and Top are dropped, so the effects draw from
// (0, 0) of the canvas wherever R lies.
Frame Metrics(const TRect& R, int32_t Flag, int32_t Percent) {
  Frame f{};
  IETransitionMetrics(R, Flag, Percent, f.W, f.H, f.X, f.Y, f.Unit);
  f.P = Percent;
  return f;
}

// The destination comes before the source. Rectangles of different size stretch or shrink the
// picture, which the expanding effects are built on.
void Copy(TCanvas* Canvas, TBitmap* Source, const TRect& Dest, const TRect& Src) {
  Canvas->CopyRect(Dest, Source->Canvas(), Src);
}

// One rectangle serves for both sides, so the pixels land unscaled at their own place. The wipes
// use this to uncover the new picture.
void CopySame(TCanvas* Canvas, TBitmap* Source, const TRect& Rect) { Copy(Canvas, Source, Rect, Rect); }

// The frame's own content into another rectangle of it (the drawing layer
// reads an overlapping source within one bitmap from a copy).
void CopyFromCanvas(TCanvas* Canvas, const TRect& Dest, const TRect& Src) { Canvas->CopyRect(Dest, Canvas, Src); }

// An empty region is still a handle that can be combined, selected and deleted. Selecting it clips
// everything away, whereas a null handle would remove the clipping and let the whole picture
// through.
HRGN EmptyRegion() { return CreateRectRgn(0, 0, 0, 0); }

// The rectangles of a region that is a union of many (strips, bars, shreds,
// speckles): collected first and united in one go, which stays fast for
// thousands of rectangles where adding them one by one does not.
struct Rects {
  std::vector<RECT> List;
  // The rectangles of a region of other shape (which is freed), to be
  // united with the rest in the same go.
  void Add(HRGN Part) {
    // The first call has no buffer and asks for the size in bytes. It gives 0 on failure, and then
    // nothing is added, but Part is freed below all the same.
    const DWORD size = GetRegionData(Part, 0, nullptr);
    std::vector<uint8_t> data(size);
    auto* rd = reinterpret_cast<RGNDATA*>(data.data());
    if (size >= sizeof(RGNDATAHEADER) && GetRegionData(Part, size, rd) == size) {
      // The old count is kept as an index because the resize may move the list's memory.
      const size_t at = List.size();
      List.resize(at + rd->rdh.nCount);
      // With no rectangles List[at] would lie past the end, hence the test for a count of zero.
      if (rd->rdh.nCount) std::memcpy(&List[at], rd->Buffer, rd->rdh.nCount * sizeof(RECT));
    }
    DeleteObject(Part);
  }
  // Lays out the block that ExtCreateRegion reads: a header followed directly by the rectangles.
  // The list stays as it is, and the caller owns the region returned.
  HRGN ToRegion() const {
    std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + List.size() * sizeof(RECT));
    auto* rd = reinterpret_cast<RGNDATA*>(data.data());
    rd->rdh.dwSize = sizeof(RGNDATAHEADER);
    rd->rdh.iType = RDH_RECTANGLES;
    rd->rdh.nCount = DWORD(List.size());
    rd->rdh.nRgnSize = DWORD(List.size() * sizeof(RECT));
    if (!List.empty()) std::memcpy(rd->Buffer, List.data(), List.size() * sizeof(RECT));
    HRGN r = ExtCreateRegion(nullptr, DWORD(data.size()), rd);
    // A failed creation turns into an empty region, so callers can combine and free the result
    // without a test, and drawing through it paints nothing.
    return r ? r : EmptyRegion();
  }
};

// An inverted rectangle counts with its corners swapped, as a rectangle
// region takes it.
void AddRect(Rects& Region, int32_t L, int32_t T, int32_t Rt, int32_t B) {
  // Jitter can push an end past the start: in AddShreds kind 2, A = 2 with a jitter of -10 gives
  // 0..-8. Swapped, it is -8..0, which lies left of the frame and shows nothing.
  if (L > Rt) std::swap(L, Rt);
  if (T > B) std::swap(T, B);
  // Rectangles without area are dropped, such as the strips of width 0 at 0 percent, so they don't
  // fill the list.
  if (L < Rt && T < B) Region.List.push_back(RECT{L, T, Rt, B});
}

void AddRect(Rects& Region, const TRect& r) { AddRect(Region, r.Left, r.Top, r.Right, r.Bottom); }

// Changes Region in place and frees Part, so a freshly built region can be passed directly. It
// suits the effects made of two or four triangles; larger sets go through Rects.
void AddRegion(HRGN Region, HRGN Part) {
  CombineRgn(Region, Region, Part, RGN_OR);
  DeleteObject(Part);
}

// The part within the frame (0, 0, W, H) of the polygon region of P (the
// winding rule), as one-row rectangles added to Spans, top to bottom. The
// region rows draw only inside the frame, and the sweeps, the star and the
// diagonal wipes reach far past it: the polygon region would build every row
// of the whole shape only for the drawing to cut them off.
void FramePolygonSpans(const std::vector<POINT>& P, int32_t W, int32_t H, std::vector<RECT>& Spans) {
  PolygonRgnSpans(P.data(), int(P.size()), WINDING, RECT{0, 0, W, H}, Spans);
}

// The spans go straight into the list of a Rects and become a region in one call. A polygon wholly
// outside the frame gives an empty region, not a null handle. The caller owns the result.
HRGN FramePolygonRegion(const std::vector<POINT>& P, int32_t W, int32_t H) {
  Rects rgn;
  FramePolygonSpans(P, W, H, rgn.List);
  return rgn.ToRegion();
}

// Unlike IECreateTriangleRegion, this one is cut to the frame, so corners far outside cost no
// extra rows.
HRGN TriangleRegion(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, const Frame& f) {
  return FramePolygonRegion({{X1, Y1}, {X2, Y2}, {X3, Y3}}, f.W, f.H);
}

// The points of a sector: the centre, then Count points on the circle from
// StartAngle on, a step of (EndAngle - StartAngle) / Count apart.
std::vector<POINT> SectorPoints(int32_t CenterX, int32_t CenterY, int32_t Radius, long double StartAngle,
                                long double EndAngle, int32_t Count) {
  // A negative Count would break the reserve below. With Count 0 the loop, and with it the
  // division by Count, is not entered, and the centre remains as the single point.
  Count = std::max(Count, 0);
  std::vector<POINT> p;
  p.reserve(size_t(Count) + 1);
  p.push_back(POINT{CenterX, CenterY});
  // EndAngle sets the step but gets no point itself. A quarter turn with Count 25 has steps of 3.6
  // degrees, so its last point is 24 steps on, at 86.4 degrees. The polygon then closes back to
  // the centre.
  for (int32_t k = 0; k < Count; ++k) {
    const long double a = StartAngle + k * (EndAngle - StartAngle) / Count;
    long double sine, cosine;
    IESinCos(a, sine, cosine);
    // Since y grows downwards on the canvas, a growing angle runs clockwise, and -Pi / 2 points
    // straight up.
    p.push_back(POINT{CenterX + RoundEven(Radius * cosine), CenterY + RoundEven(Radius * sine)});
  }
  return p;
}

// Selects Region (and frees it), draws the whole new picture through it and
// removes the clipping region again.
void DrawThrough(TCanvas* Canvas, TBitmap* NewImage, HRGN Region, const Frame& f) {
  HDC dc = Canvas->Handle();
  // GDI keeps its own copy of a selected clipping region, which is why the handle can be deleted
  // right away, before the drawing.
  SelectClipRgn(dc, Region);
  DeleteObject(Region);
  BitBlt(dc, 0, 0, f.W, f.H, NewImage->Canvas()->Handle(), 0, 0, SRCCOPY);
  // Without this the region would go on clipping whatever is drawn on this canvas next.
  SelectClipRgn(dc, nullptr);
}

// --- copy family -------------------------------------------------------------

void DrawCopy(int32_t v, TCanvas* C, TBitmap* N, const Frame& f) {
  // X and Y run from 0 up to W and H. Where a case leaves part of the frame uncovered, the canvas
  // keeps what it held before. Destinations may reach beyond the frame, and the overhang is not
  // seen.
  const int32_t W = f.W, H = f.H, X = f.X, Y = f.Y;
  const TRect whole(0, 0, W, H);
  switch (v) {
    // Cases 31 to 38 squeeze the whole new picture into a growing rectangle at one side or corner.
    // With W = 200 and X = 50, case 31 shrinks 200 columns into the first 50.
    case 31: Copy(C, N, TRect(0, 0, X, H), whole); break;
    case 32: Copy(C, N, TRect(W - X, 0, W, H), whole); break;
    case 33: Copy(C, N, TRect(0, 0, W, Y), whole); break;
    case 34: Copy(C, N, TRect(0, H - Y, W, H), whole); break;
    case 35: Copy(C, N, TRect(0, 0, X, Y), whole); break;
    case 36: Copy(C, N, TRect(W - X, 0, W, Y), whole); break;
    case 37: Copy(C, N, TRect(0, H - Y, X, H), whole); break;
    case 38: Copy(C, N, TRect(W - X, H - Y, W, H), whole); break;
    // Cases 39 to 42 stretch a thin strip of the picture beyond the frame and relax it to normal
    // size. With W = 200 and X = 50, columns 150..200 are drawn over -150..200, seven times as
    // wide. At X = W both rectangles equal the frame.
    case 39: Copy(C, N, TRect(X - W, 0, W, H), TRect(W - X, 0, W, H)); break;
    case 40: Copy(C, N, TRect(0, 0, 2 * W - X, H), TRect(0, 0, X, H)); break;
    case 41: Copy(C, N, TRect(0, Y - H, W, H), TRect(0, H - Y, W, H)); break;
    case 42: Copy(C, N, TRect(0, 0, W, 2 * H - Y), TRect(0, 0, W, Y)); break;
    // The same from the middle: the central X columns are spread over 3 * W - 2 * X. With W = 200
    // and X = 50, columns 75..125 fill -150..350.
    case 43: Copy(C, N, TRect(X - W, 0, 2 * W - X, H), TRect((W - X) / 2, 0, (W + X) / 2, H)); break;
    case 44: Copy(C, N, TRect(0, Y - H, W, 2 * H - Y), TRect(0, (H - Y) / 2, W, (H + Y) / 2)); break;
    // The extra pixel makes the halves overlap. With W = X = 101 they cover 0..51 and 50..101;
    // without it they would be 0..50 and 51..101, and column 50 would stay old.
    case 45:
      Copy(C, N, TRect(0, 0, X / 2 + 1, H), TRect(0, 0, W / 2 + 1, H));
      Copy(C, N, TRect(W - X / 2 - 1, 0, W, H), TRect(W / 2, 0, W, H));
      break;
    case 46:
      Copy(C, N, TRect(0, 0, W, Y / 2 + 1), TRect(0, 0, W, H / 2 + 1));
      Copy(C, N, TRect(0, H - Y / 2 - 1, W, H), TRect(0, H / 2, W, H));
      break;
    // H - Y and H + Y are both even or both odd, so the halved ends lie exactly Y rows apart: H =
    // 101 and Y = 50 give 25..75.
    case 47: Copy(C, N, TRect(0, (H - Y) / 2, W, (H + Y) / 2), whole); break;
    case 48: Copy(C, N, TRect((W - X) / 2, 0, (W + X) / 2, H), whole); break;
    case 49: CopySame(C, N, TRect(0, 0, X, Y)); break;
    case 50: CopySame(C, N, TRect(W - X, 0, W, Y)); break;
    case 51: CopySame(C, N, TRect(0, H - Y, X, H)); break;
    case 52: CopySame(C, N, TRect(W - X, H - Y, W, H)); break;
    case 53: CopySame(C, N, TRect(0, (H - Y) / 2, W, (H + Y) / 2)); break;
    case 54:
      CopySame(C, N, TRect(0, 0, X / 2 + 1, H));
      CopySame(C, N, TRect(W - X / 2 - 1, 0, W, H));
      break;
    case 55: CopySame(C, N, TRect((W - X) / 2, 0, (W + X) / 2, H)); break;
    // The right X columns are shown in place, and a strip of W / u columns next to them is smeared
    // over the rest. With W = 200, u = 20 and X = 50, columns 140..150 fill 0..150. The max stops
    // the strip at the picture's edge near the end. Cases 57 to 59 do the same from the other
    // sides.
    case 56: {
      const int32_t u = SafeUnit(f.Unit);
      CopySame(C, N, TRect(W - X, 0, W, H));
      Copy(C, N, TRect(0, 0, W - X, H), TRect(std::max(W - X - W / u, 0), 0, W - X, H));
      break;
    }
    case 57: {
      const int32_t u = SafeUnit(f.Unit);
      CopySame(C, N, TRect(0, 0, X, H));
      Copy(C, N, TRect(X, 0, W, H), TRect(X, 0, std::min(W / u + X, W), H));
      break;
    }
    case 58: {
      const int32_t u = SafeUnit(f.Unit);
      CopySame(C, N, TRect(0, H - Y, W, H));
      Copy(C, N, TRect(0, 0, W, H - Y), TRect(0, std::max(H - Y - H / u, 0), W, H - Y));
      break;
    }
    case 59: {
      const int32_t u = SafeUnit(f.Unit);
      CopySame(C, N, TRect(0, 0, W, Y));
      Copy(C, N, TRect(0, Y, W, H), TRect(0, Y, W, std::min(H / u + Y, H)));
      break;
    }
    // The picture lies flat up to D, and the strip from D to E shows a mirrored part of it, like
    // the back of a roll. One code path serves both directions, with S as the length to cover.
    case 60: case 62: {
      const bool horz = v == 60;
      const int32_t D = horz ? X : Y, S = horz ? W : H;
      int32_t E;
      // The roll widens over the first fifth, keeps a tenth of S, and narrows over the last fifth.
      // For S = 200, D = 20 gives E = 30, D = 100 gives 120 and D = 180 gives 190. The pieces
      // meet: at D = 40 both D / 2 and S / 10 are 20.
      if (D < S / 5) E = D + D / 2;
      else if (S < D + S / 5) E = D + (S - D) / 2;
      else E = D + S / 10;
      if (horz) {
        // The roll shows the equally wide strip just beyond it, mirrored. With D = 100 and E = 120
        // that is 120..140. The widths chosen above keep 2 * E - D within S.
        IEStretchDrawFlipped(C, TRect(D, 0, E, H), N, TRect(E, 0, 2 * E - D, H), true, false);
        // The flat part comes last because the flipped draw is set one pixel wider at each end and
        // may touch column D - 1.
        CopySame(C, N, TRect(0, 0, D, H));
      } else {
        IEStretchDrawFlipped(C, TRect(0, D, W, E), N, TRect(0, E, W, 2 * E - D), false, true);
        CopySame(C, N, TRect(0, 0, W, D));
      }
      break;
    }
    // The same roll running from the far end towards 0, so D is the edge still to move and E lies
    // before it. For S = 200, done = 20 gives D = 180 and E = 170, done = 100 gives 100 and 80,
    // and done = 180 gives 20 and 10.
    case 61: case 63: {
      const bool horz = v == 61;
      const int32_t done = horz ? X : Y, S = horz ? W : H;
      const int32_t D = S - done;
      int32_t E;
      if (S < D + S / 5) E = D - done / 2;
      else if (D < S / 5) E = D - D / 2;
      else E = D - S / 10;
      if (horz) {
        IEStretchDrawFlipped(C, TRect(E, 0, D, H), N, TRect(2 * E - D, 0, E, H), true, false);
        CopySame(C, N, TRect(W - done, 0, W, H));
      } else {
        IEStretchDrawFlipped(C, TRect(0, E, W, D), N, TRect(0, 2 * E - D, W, E), false, true);
        CopySame(C, N, TRect(0, H - done, W, H));
      }
      break;
    }
    // Cases 64 to 67 move the picture unscaled: the destination has the frame's full size and is
    // shifted partly outside it. With W = 200 and X = 50 it is -150..50, so the picture's last 50
    // columns show.
    case 64: Copy(C, N, TRect(X - W, 0, X, H), whole); break;
    case 65: Copy(C, N, TRect(W - X, 0, 2 * W - X, H), whole); break;
    case 66: Copy(C, N, TRect(0, Y - H, W, Y), whole); break;
    case 67: Copy(C, N, TRect(0, H - Y, W, 2 * H - Y), whole); break;
    case 68:
      CopySame(C, N, TRect(0, 0, W, Y / 2 + 1));
      CopySame(C, N, TRect(0, H - Y / 2 - 1, W, H));
      break;
    // Cases 69 to 73 start strongly enlarged and shrink in both directions at once. Halfway, with
    // W = 200 and X = 100, case 72 draws columns 100..200 over -100..200, three times as wide.
    case 69: Copy(C, N, TRect(0, 0, 2 * W - X, 2 * H - Y), TRect(0, 0, X, Y)); break;
    case 70: Copy(C, N, TRect(X - W, 0, W, 2 * H - Y), TRect(W - X, 0, W, Y)); break;
    case 71: Copy(C, N, TRect(0, Y - H, 2 * W - X, H), TRect(0, H - Y, X, H)); break;
    case 72: Copy(C, N, TRect(X - W, Y - H, W, H), TRect(W - X, H - Y, W, H)); break;
    case 73:
      Copy(C, N, TRect(X - W, Y - H, 2 * W - X, 2 * H - Y),
           TRect((W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2));
      break;
    case 74:
      CopySame(C, N, TRect(0, 0, X / 2 + 1, Y / 2 + 1));
      CopySame(C, N, TRect(0, H - Y / 2 - 1, X / 2 + 1, H));
      CopySame(C, N, TRect(W - X / 2 - 1, H - Y / 2 - 1, W, H));
      CopySame(C, N, TRect(W - X / 2 - 1, 0, W, Y / 2 + 1));
      break;
    case 75:
      Copy(C, N, TRect(0, 0, X / 2 + 1, Y / 2 + 1), TRect(0, 0, W / 2 + 1, H / 2 + 1));
      Copy(C, N, TRect(0, H - Y / 2, X / 2 + 1, H), TRect(0, H / 2 + 1, W / 2 + 1, H));
      Copy(C, N, TRect(W - X / 2, H - Y / 2, W, H), TRect(W / 2 + 1, H / 2 + 1, W, H));
      Copy(C, N, TRect(W - X / 2, 0, W, Y / 2 + 1), TRect(W / 2 + 1, 0, W, H / 2 + 1));
      break;
    // Each quarter keeps its size and enters from a side of its own: top left from the left, top
    // right from above, bottom right from the right, bottom left from below. The odd pixels make
    // them overlap in the middle.
    case 76:
      Copy(C, N, TRect((X - W) / 2, 0, X / 2 + 1, H / 2 + 1), TRect(0, 0, W / 2 + 1, H / 2 + 1));
      Copy(C, N, TRect(W / 2 - 1, (Y - H) / 2, W, Y / 2 + 1), TRect(W / 2 - 1, 0, W, H / 2 + 1));
      Copy(C, N, TRect(W - X / 2, H / 2 - 1, (W - X) / 2 + W, H), TRect(W / 2 + 1, H / 2 - 1, W, H));
      Copy(C, N, TRect(0, H - Y / 2, W / 2 + 1, (H - Y) / 2 + H), TRect(0, H / 2 + 1, W / 2 + 1, H));
      break;
    // Cases 146 to 149 must move the canvas before the new strip is drawn, or the strip would
    // overwrite pixels still to be moved. The shift is the full X, not the progress since the last
    // step, so it applies to whatever the canvas holds on entry.
    case 146:
      CopyFromCanvas(C, TRect(0, 0, W - X, H), TRect(X, 0, W, H));
      Copy(C, N, TRect(W - X, 0, W, H), TRect(0, 0, X, H));
      break;
    case 147:
      CopyFromCanvas(C, TRect(X, 0, W, H), TRect(0, 0, W - X, H));
      Copy(C, N, TRect(0, 0, X, H), TRect(W - X, 0, W, H));
      break;
    case 148:
      CopyFromCanvas(C, TRect(0, 0, W, H - Y), TRect(0, Y, W, H));
      Copy(C, N, TRect(0, H - Y, W, H), TRect(0, 0, W, Y));
      break;
    case 149:
      CopyFromCanvas(C, TRect(0, Y, W, H), TRect(0, 0, W, H - Y));
      Copy(C, N, TRect(0, 0, W, Y), TRect(0, H - Y, W, H));
      break;
    // Cases 150 to 153 squeeze the whole canvas into the space left instead of shifting it. The
    // new strip follows afterwards, for the same reason as above.
    case 150:
      CopyFromCanvas(C, TRect(0, 0, W - X, H), whole);
      Copy(C, N, TRect(W - X, 0, W, H), TRect(0, 0, X, H));
      break;
    case 151:
      CopyFromCanvas(C, TRect(X, 0, W, H), whole);
      Copy(C, N, TRect(0, 0, X, H), TRect(W - X, 0, W, H));
      break;
    case 152:
      CopyFromCanvas(C, TRect(0, 0, W, H - Y), whole);
      Copy(C, N, TRect(0, H - Y, W, H), TRect(0, 0, W, Y));
      break;
    case 153:
      CopyFromCanvas(C, TRect(0, Y, W, H), whole);
      Copy(C, N, TRect(0, 0, W, Y), TRect(0, H - Y, W, H));
      break;
    default: break;
  }
}

// --- region family -----------------------------------------------------------

// The strips of the uneven blinds (156..159), added to Region.
void AddUnevenBlinds(Rects& Region, int32_t v, const Frame& f) {
  const int32_t W = f.W, H = f.H, P = f.P;
  switch (v) {
    case 156: {
      // The pitch is the progress itself, so the strips become wider and fewer as the effect runs.
      // With W = 200, 25 percent gives a pitch of 50 and strips 12 wide; at 100 percent one strip
      // of 200 fills the frame. The minimum of 1 keeps the loop moving while X is 0.
      const int32_t S = std::max(f.X, 1);
      const int32_t w = MulDivT(P, S, 100);
      // The counter has 64 bits so that the last addition of S can't overflow.
      for (int64_t l = 0; l < W; l += S) AddRect(Region, int32_t(l), 0, int32_t(l) + w, H);
      break;
    }
    case 157: {
      const int32_t S = std::max(f.X, 1);
      const int32_t w = MulDivT(P, S, 100);
      // Counts from the right edge, so a remainder of the pitch falls at the left. A strip at r =
      // 0 lies outside the frame.
      for (int64_t r = W; r >= 0; r -= S) AddRect(Region, int32_t(r) - w, 0, int32_t(r), H);
      break;
    }
    case 158: {
      const int32_t S = std::max(f.Y, 1);
      const int32_t h = MulDivT(P, S, 100);
      for (int64_t t = 0; t < H; t += S) AddRect(Region, 0, int32_t(t), W, int32_t(t) + h);
      break;
    }
    case 159: {
      const int32_t S = std::max(f.Y, 1);
      const int32_t h = MulDivT(P, S, 100);
      for (int64_t b = H; b >= 0; b -= S) AddRect(Region, 0, int32_t(b) - h, W, int32_t(b));
      break;
    }
    default: break;
  }
}

// The rounded-rectangle rows: left, top, right, bottom, ellipse width, height.
bool CurvedRow(int32_t v, const Frame& f, int32_t out[6]) {
  const int32_t W = f.W, H = f.H, X = f.X, Y = f.Y;
  switch (v) {
    // Just the curved side that faces the picture matters in rows 77 to 80; the opposite side is
    // far outside, and the 5 pixels push the straight edges out too. The front is at 2 * X because
    // its corners are up to W deep: at X = W it stands at 2 * W, and the curve has left the frame.
    case 77: { const int32_t r[6] = {-2 * W, -5, 2 * X, H + 5, 2 * W, 2 * W}; std::copy(r, r + 6, out); return true; }
    case 78: { const int32_t r[6] = {W - 2 * X, -5, 3 * W, H + 5, 2 * W, 2 * W}; std::copy(r, r + 6, out); return true; }
    case 79: { const int32_t r[6] = {-5, -2 * H, W + 5, 2 * Y, 2 * H, 2 * H}; std::copy(r, r + 6, out); return true; }
    case 80: { const int32_t r[6] = {-5, H - 2 * Y, W + 5, 3 * H, 2 * H, 2 * H}; std::copy(r, r + 6, out); return true; }
    // Rows 111 to 113 do this on both axes: one rounded corner moves across the frame and is past
    // it when X = W and Y = H.
    case 111: { const int32_t r[6] = {-2 * W, -2 * H, 2 * X, 2 * Y, 2 * W, 2 * H}; std::copy(r, r + 6, out); return true; }
    case 112: { const int32_t r[6] = {W - 2 * X, -2 * H, 3 * W, 2 * Y, 2 * W, 2 * H}; std::copy(r, r + 6, out); return true; }
    case 113: { const int32_t r[6] = {-2 * W, H - 2 * Y, 2 * X, 3 * H, 2 * W, 2 * H}; std::copy(r, r + 6, out); return true; }
    case 114: { const int32_t r[6] = {W - 2 * X, H - 2 * Y, 3 * W, 3 * H, 2 * H, 2 * H}; std::copy(r, r + 6, out); return true; }
    // The corner ellipse takes nine tenths of the width 2 * X and height 2 * Y, which leaves a
    // nearly elliptical shape. At 100 percent it is twice the frame's size, so the frame's corners
    // lie inside the curve.
    case 115: {
      const int32_t r[6] = {W / 2 - X, H / 2 - Y, W / 2 + X, H / 2 + Y, X * 9 / 5, Y * 9 / 5};
      std::copy(r, r + 6, out);
      return true;
    }
    default: return false;
  }
}

// One effect made of bars, as input for IECreateBarsRegion. Bars that come in two passes take 2X
// or 2Y, so the first pass ends at 50 percent and the second at 100. Bars coming from both ends
// together need one pass and take X or Y.
struct BarsRow {
  int v;
  bool halfA, halfB;  // A = X or 2X, B = Y or 2Y (0 when the kind is 0)
  // Kinds of the horizontal and the vertical bars, 0 for none. 1 starts at the far end (right or
  // bottom), 2 at the near end, 3 at both together, 4 at the near end and then the far one, 5 the
  // other way round.
  int hk, vk;
  // When set, Unit is handed on as the distance within which a nearly complete first pass counts
  // as complete.
  bool snap;
};
const BarsRow BarsRows[] = {
    {81, false, false, 2, 0, true},  {82, false, false, 1, 0, true},  {83, false, false, 0, 2, true},
    {84, false, false, 0, 1, true},  {85, false, false, 4, 0, true},  {86, false, false, 5, 0, true},
    {87, false, false, 0, 4, true},  {88, false, false, 0, 5, true},  {89, true, true, 3, 0, false},
    {90, true, true, 0, 3, false},   {117, false, false, 2, 2, true}, {118, false, false, 1, 2, true},
    {119, false, false, 2, 1, true}, {120, false, false, 1, 1, true}, {121, false, false, 4, 4, true},
    {122, false, false, 5, 4, true}, {123, false, false, 4, 5, true}, {124, false, false, 5, 5, true},
    {125, true, true, 3, 2, true},   {126, true, true, 3, 1, true},   {127, true, true, 2, 3, true},
    {128, true, true, 3, 3, false},  {129, true, true, 1, 3, true},
};

// A null result means that v has no row here, and RegionOf then goes on to its other tables. A row
// that is found gives a region, even if an empty one.
HRGN BarsRegionOf(int32_t v, const Frame& f) {
  for (const BarsRow& r : BarsRows) {
    if (r.v != v) continue;
    // At 25 percent of W = 200, type 81 gets A = 100, the first pass half done, while type 89 gets
    // A = 50.
    const int32_t A = r.hk == 0 ? 0 : (r.halfA ? f.X : 2 * f.X);
    const int32_t B = r.vk == 0 ? 0 : (r.halfB ? f.Y : 2 * f.Y);
    return IECreateBarsRegion(A, B, f.W, f.H, r.snap ? f.Unit : 0, r.hk, r.vk);
  }
  return nullptr;
}

// Shared by the shreds and the speckles, whose kinds differ: AddShreds knows 1 to 4, AddSpeckles 1
// and 2. Kind 0 leaves an axis out in both.
struct KindRow {
  int v, a, b, hk, vk;  // a, b: 1 when the row passes X (Y), 0 for 0
};
const KindRow ShredRows[] = {
    {91, 1, 0, 2, 0},  {92, 1, 0, 1, 0},  {93, 0, 1, 0, 2},  {94, 0, 1, 0, 1},  {95, 1, 1, 2, 2},  {96, 1, 1, 1, 2},
    {97, 1, 1, 2, 1},  {98, 1, 1, 1, 1},  {99, 1, 1, 2, 3},  {100, 1, 1, 1, 3}, {101, 1, 1, 3, 2}, {102, 1, 1, 3, 1},
    {103, 1, 1, 4, 4}, {104, 1, 1, 3, 3}, {105, 0, 1, 0, 4}, {106, 1, 0, 4, 0}, {107, 0, 1, 0, 3}, {108, 1, 0, 3, 0},
};
const KindRow SpeckleRows[] = {{142, 1, 1, 2, 0}, {143, 1, 1, 1, 0}, {144, 1, 1, 0, 2}, {145, 1, 1, 0, 1}};

// Builds the clipping region of a region-family type; nullptr when nothing
// is to be drawn.
// The polygon of a region row made of one polygon (winding fill); false
// for the other rows. An empty polygon draws nothing.
bool OnePolygonOf(int32_t v, const Frame& f, std::vector<POINT>& Points) {
  const int32_t W = f.W, H = f.H, X = f.X, Y = f.Y, P = f.P;
  const int32_t cx = W / 2, cy = H / 2;
  const auto turned = [&](const std::vector<TPoint>& pts) {
    std::vector<TPoint> t = pts;
    // P * Pi / 50 is a full turn at 100 percent and a quarter turn at 25. The corners are computed
    // anew for each step, so rounding errors don't add up.
    IERotatePoints(t, cx, cy, (long double)P * Pi / 50);
    Points.clear();
    for (const TPoint& q : t) Points.push_back(POINT{q.X, q.Y});
  };
  switch (v) {
    // The legs are twice X and Y long. Halfway the slanted edge joins two corners of the frame,
    // and at 100 percent it runs through the opposite corner, so the triangle covers the frame.
    case 131: Points = {{0, 0}, {2 * X, 0}, {0, 2 * Y}}; return true;
    case 132: Points = {{W, 0}, {W - 2 * X, 0}, {W, 2 * Y}}; return true;
    case 133: Points = {{0, H}, {2 * X, H}, {0, H - 2 * Y}}; return true;
    case 134: Points = {{W, H}, {W - 2 * X, H}, {W, H - 2 * Y}}; return true;
    case 137: case 138: {
      Points.clear();
      // True with no points tells the caller that the type is known but has nothing to draw yet.
      if (P == 0) return true;
      // The distance from the centre to a corner, rounded up so the circle reaches the corners: cx
      // = 100 and cy = 50 give 111.8, so 112.
      const int32_t radius = int32_t(std::ceil(std::sqrt(double(cx) * cx + double(cy) * cy)));
      const long double start = -Pi / 2;
      const long double turn = (long double)P * Pi / 50;
      // With P as the count, the step is 3.6 degrees at any percentage. The subtraction for 138
      // turns the sweep anticlockwise.
      Points = SectorPoints(cx, cy, radius, start, v == 137 ? start + turn : start - turn, P);
      return true;
    }
    case 140:
      // The rectangle grows while it turns, and after the whole turn at 100 percent it lies
      // upright on the frame again.
      turned({{cx - X / 2, cy - Y / 2}, {cx + X / 2, cy - Y / 2}, {cx + X / 2, cy + Y / 2}, {cx - X / 2, cy + Y / 2}});
      return true;
    case 141:
      // Tips at twice X and Y alternate with the corners of an X by Y rectangle around the centre.
      // When the turn is complete, these inner corners have reached the frame's corners, so the
      // star covers it.
      turned({{cx - 2 * X, cy},
              {cx - X / 2, cy - Y / 2},
              {cx, cy - 2 * Y},
              {cx + X / 2, cy - Y / 2},
              {cx + 2 * X, cy},
              {cx + X / 2, cy + Y / 2},
              {cx, cy + 2 * Y},
              {cx - X / 2, cy + Y / 2}});
      return true;
    default: return false;
  }
}

// Tries the tables in turn and then the switch. No type is in two tables, so their order doesn't
// matter. The result belongs to the caller; null stands for nothing to draw.
HRGN RegionOf(int32_t v, const Frame& f) {
  const int32_t W = f.W, H = f.H, X = f.X, Y = f.Y, P = f.P;
  int32_t rr[6];
  if (CurvedRow(v, f, rr)) return CreateRoundRectRgn(rr[0], rr[1], rr[2], rr[3], rr[4], rr[5]);
  if (v == 116) {
    HRGN rgn = CreateRectRgn(0, 0, W, H);
    HRGN hole = CreateRoundRectRgn(X - W / 2, Y - H / 2, 3 * W / 2 - X, 3 * H / 2 - Y, (W - X) * 9 / 5,
                                   (H - Y) * 9 / 5);
    // The exclusive or takes the hole out of the frame but also keeps the hole's parts outside it.
    // With W = 200 the hole starts at -100..300. Those parts don't show, because DrawThrough
    // copies no more than W by H pixels.
    CombineRgn(rgn, rgn, hole, RGN_XOR);
    DeleteObject(hole);
    return rgn;
  }
  if (v == 130) {
    // The overlap of the bars from right and bottom with those from left and top: a pixel changes
    // once both sets have reached it.
    HRGN a = BarsRegionOf(120, f);
    HRGN b = BarsRegionOf(117, f);
    CombineRgn(a, a, b, RGN_AND);
    DeleteObject(b);
    return a;
  }
  if (HRGN bars = BarsRegionOf(v, f)) return bars;
  for (const KindRow& r : ShredRows)
    if (r.v == v) return IECreateRandomBarsRegion(r.a ? X : 0, r.b ? Y : 0, W, H, r.hk, r.vk);
  for (const KindRow& r : SpeckleRows)
    if (r.v == v) return IECreateSpeckledRegion(X, Y, W, H, r.hk, r.vk);
  std::vector<POINT> polygon;
  // A polygon without points becomes null here, so DrawEffect skips the drawing altogether.
  if (OnePolygonOf(v, f, polygon)) return polygon.empty() ? nullptr : FramePolygonRegion(polygon, W, H);
  switch (v) {
    // Two triangles swing open, one hinged at the top left with its edge moving down the right
    // side, the other at the bottom right with its edge moving up the left side. At Y = H they
    // meet on the diagonal. Type 136 moves along the bottom and top instead.
    case 135: {
      HRGN rgn = TriangleRegion(W, 0, 0, 0, W, Y, f);
      AddRegion(rgn, TriangleRegion(W, H, 0, H, 0, H - Y, f));
      return rgn;
    }
    case 136: {
      HRGN rgn = TriangleRegion(0, H, 0, 0, X, H, f);
      AddRegion(rgn, TriangleRegion(W, H, W, 0, W - X, 0, f));
      return rgn;
    }
    // Four triangles share the centre, and each grows clockwise along its own side: up the left,
    // right along the top, down the right and left along the bottom.
    case 139: {
      const int32_t cx = W / 2, cy = H / 2;
      HRGN rgn = TriangleRegion(cx, cy, 0, H, 0, H - Y, f);
      AddRegion(rgn, TriangleRegion(0, 0, X, 0, cx, cy, f));
      AddRegion(rgn, TriangleRegion(W - X, H, cx, cy, W, H, f));
      AddRegion(rgn, TriangleRegion(cx, cy, W, 0, W, Y, f));
      return rgn;
    }
    case 109: {
      const int32_t u = SafeUnit(f.Unit);
      const int32_t x = X / u, y = Y / u;
      // Half as many cells as Unit, so that rectangles reaching X / u to either side of a grid
      // point meet at the end. With W = 200 and u = 20 the points are 20 apart and the final reach
      // is 10. The test for u = 1 avoids a division by zero.
      const int32_t n = u > 1 ? u / 2 : u;
      const int32_t w = W / n, h = H / n;
      Rects rgn;
      // Runs over n + 1 grid points per axis, since those on both frame edges are needed to fill
      // the outer half cells.
      for (int32_t c = n; c >= 0; --c)
        for (int32_t d = n; d >= 0; --d) AddRect(rgn, d * w - x, c * h - y, d * w + x, c * h + y);
      return rgn.ToRegion();
    }
    case 110: {
      const int32_t u = SafeUnit(f.Unit);
      const int32_t n = u > 1 ? u / 2 : u;
      // Dividing by n, not u, makes the reach twice that of type 109. At the end the slanted side
      // of each triangle runs through its grid point, so the triangle covers the full cell above
      // and to the left of it.
      const int32_t x = X / n, y = Y / n, w = W / n, h = H / n;
      Rects rgn;
      for (int32_t c = n; c >= 0; --c)
        for (int32_t d = n; d >= 0; --d)
          rgn.Add(TriangleRegion(d * w - x, c * h - y, d * w + x, c * h - y, d * w - x, c * h + y, f));
      return rgn.ToRegion();
    }
    case 154: case 155: {
      // A frame narrower than Unit pixels still gets a pitch of one.
      const int32_t u = SafeUnit(f.Unit);
      Rects rgn;
      if (v == 155) {
        // A fixed pitch with strips of P percent of it: W = 200 and u = 20 give a pitch of 10, and
        // at 50 percent the strips are 5 wide.
        const int32_t S = std::max(W / u, 1), w = MulDivT(P, S, 100);
        for (int64_t l = 0; l < W; l += S) AddRect(rgn, int32_t(l), 0, int32_t(l) + w, H);
      } else {
        const int32_t S = std::max(H / u, 1), h = MulDivT(P, S, 100);
        for (int64_t t = 0; t < H; t += S) AddRect(rgn, 0, int32_t(t), W, int32_t(t) + h);
      }
      return rgn.ToRegion();
    }
    case 156: case 157: case 158: case 159: {
      Rects rgn;
      AddUnevenBlinds(rgn, v, f);
      return rgn.ToRegion();
    }
    case 160: case 161: case 162: case 163: {
      const int32_t u = SafeUnit(f.Unit);
      Rects rgn;
      if (v <= 161) {
        // Dividing by 200 gives half the band's width, as the bands grow from the middle of each
        // pitch to both sides. For S = 10 and 50 percent, half is 2 and the first band covers rows
        // 3..7.
        const int32_t S = std::max(H / u, 1), half = MulDivT(P, S, 200);
        for (int64_t k = 0; S / 2 - half + k < H; k += S)
          AddRect(rgn, 0, int32_t(S / 2 - half + k), W, int32_t(S / 2 + half + k));
        // The uneven blinds run across the bands. At 100 percent they fill the frame by
        // themselves, so rows lost in halving an odd pitch are covered too.
        AddUnevenBlinds(rgn, v == 160 ? 156 : 157, f);
      } else {
        const int32_t S = std::max(W / u, 1), half = MulDivT(P, S, 200);
        for (int64_t k = 0; S / 2 - half + k < W; k += S)
          AddRect(rgn, int32_t(S / 2 - half + k), 0, int32_t(S / 2 + half + k), H);
        AddUnevenBlinds(rgn, v == 162 ? 158 : 159, f);
      }
      return rgn.ToRegion();
    }
    default: return nullptr;
  }
}

// These ranges have to match the cases of DrawCopy. A copy effect missing here would be looked up
// in RegionOf, found nowhere and not drawn.
bool IsCopyFamily(int32_t v) { return (v >= 31 && v <= 76) || (v >= 146 && v <= 153); }

void DrawEffect(int32_t v, TCanvas* Canvas, TBitmap* NewImage, const TRect& R, int32_t Flag, int32_t Percent) {
  const Frame f = Metrics(R, Flag, Percent);
  // Leaves before an empty or inverted frame reaches the divisions and the drawing calls.
  if (f.W <= 0 || f.H <= 0) return;
  if (IsCopyFamily(v)) {
    DrawCopy(v, Canvas, NewImage, f);
    return;
  }
  // A null region must not reach DrawThrough: selecting it would switch clipping off and show the
  // whole new picture at once. Otherwise DrawThrough frees the region.
  if (HRGN rgn = RegionOf(v, f)) DrawThrough(Canvas, NewImage, rgn, f);
}

// The callback's signature has no effect number, so the number is compiled in, one function for
// each. V is the entry's place in the table counted from 1, and an inserted entry would shift
// those after it.
template <int V>
void ExtraProc(TCanvas* Canvas, TBitmap* OldImage, TBitmap* NewImage, const TRect& R, int32_t Flag,
               int32_t Percent) {
  (void)OldImage;
  DrawEffect(V, Canvas, NewImage, R, Flag, Percent);
}

}  // namespace ieXtraTransitions_cpp

// clang-format off
const ieXtraTransitions::TEffect IEExtraTransitionTable[IEExtraTransitionCount] = {
    {"Cross Fade", nullptr},
    {"Fade Out", nullptr},
    {"Fade In", nullptr},
    {"Fade Out then In", nullptr},
    {"Wipe Left to Right", nullptr},
    {"Wipe Left to Right 2", nullptr},
    {"Wipe Right to Left", nullptr},
    {"Wipe Right to Left 2", nullptr},
    {"Wipe Top to Bottom", nullptr},
    {"Wipe Top to Bottom 2", nullptr},
    {"Wipe Bottom to Top", nullptr},
    {"Wipe Bottom to Top 2", nullptr},
    {"Slide from Top Left", nullptr},
    {"Slide from Top Right", nullptr},
    {"Slide from Bottom Left", nullptr},
    {"Slide from Bottom Right", nullptr},
    {"Push Left to Right", nullptr},
    {"Slide Out Left to Right", nullptr},
    {"Push Right to Left", nullptr},
    {"Slide Out Right to Left", nullptr},
    {"Push Top to Bottom", nullptr},
    {"Slide Out Top to Bottom", nullptr},
    {"Push Bottom to Top", nullptr},
    {"Slide Out Bottom to Top", nullptr},
    {"Random Points", nullptr},
    {"Random Boxes", nullptr},
    {"Wipe Out from Center", nullptr},
    {"Wipe In to Center", nullptr},
    {"Expand Out from Center", nullptr},
    {"Expand In to Center", nullptr},
    {"Expand from Left", &ieXtraTransitions_cpp::ExtraProc<31>},
    {"Expand from Right", &ieXtraTransitions_cpp::ExtraProc<32>},
    {"Expand from Top", &ieXtraTransitions_cpp::ExtraProc<33>},
    {"Expand from Bottom", &ieXtraTransitions_cpp::ExtraProc<34>},
    {"Expand from Top Left", &ieXtraTransitions_cpp::ExtraProc<35>},
    {"Expand from Top Right", &ieXtraTransitions_cpp::ExtraProc<36>},
    {"Expand from Bottom Left", &ieXtraTransitions_cpp::ExtraProc<37>},
    {"Expand from Bottom Right", &ieXtraTransitions_cpp::ExtraProc<38>},
    {"Expand in from Left", &ieXtraTransitions_cpp::ExtraProc<39>},
    {"Expand in from Right", &ieXtraTransitions_cpp::ExtraProc<40>},
    {"Expand in from Top", &ieXtraTransitions_cpp::ExtraProc<41>},
    {"Expand in from Bottom", &ieXtraTransitions_cpp::ExtraProc<42>},
    {"Expand in to Vertical Center", &ieXtraTransitions_cpp::ExtraProc<43>},
    {"Expand in to Horizon", &ieXtraTransitions_cpp::ExtraProc<44>},
    {"Expand in from Sides", &ieXtraTransitions_cpp::ExtraProc<45>},
    {"Expand in from Top and Bottom", &ieXtraTransitions_cpp::ExtraProc<46>},
    {"Expand out from Horizon", &ieXtraTransitions_cpp::ExtraProc<47>},
    {"Expand out from Vertical Center", &ieXtraTransitions_cpp::ExtraProc<48>},
    {"Wipe from Top Left", &ieXtraTransitions_cpp::ExtraProc<49>},
    {"Wipe from Top Right", &ieXtraTransitions_cpp::ExtraProc<50>},
    {"Wipe from Bottom Left", &ieXtraTransitions_cpp::ExtraProc<51>},
    {"Wipe from Bottom Right", &ieXtraTransitions_cpp::ExtraProc<52>},
    {"Wipe from Horizon", &ieXtraTransitions_cpp::ExtraProc<53>},
    {"Wipe in from Sides", &ieXtraTransitions_cpp::ExtraProc<54>},
    {"Wipe out from Vertical Center", &ieXtraTransitions_cpp::ExtraProc<55>},
    {"Build up from Left", &ieXtraTransitions_cpp::ExtraProc<56>},
    {"Build up from Right", &ieXtraTransitions_cpp::ExtraProc<57>},
    {"Build up from Top", &ieXtraTransitions_cpp::ExtraProc<58>},
    {"Build up from Bottom", &ieXtraTransitions_cpp::ExtraProc<59>},
    {"Unroll from Left", &ieXtraTransitions_cpp::ExtraProc<60>},
    {"Unroll from Right", &ieXtraTransitions_cpp::ExtraProc<61>},
    {"Unroll from Top", &ieXtraTransitions_cpp::ExtraProc<62>},
    {"Unroll from Bottom", &ieXtraTransitions_cpp::ExtraProc<63>},
    {"Slide in from Left", &ieXtraTransitions_cpp::ExtraProc<64>},
    {"Slide in from Right", &ieXtraTransitions_cpp::ExtraProc<65>},
    {"Slide in from Top", &ieXtraTransitions_cpp::ExtraProc<66>},
    {"Slide in from Bottom", &ieXtraTransitions_cpp::ExtraProc<67>},
    {"Slide in from Top and Bottom", &ieXtraTransitions_cpp::ExtraProc<68>},
    {"Shrink to Top Left", &ieXtraTransitions_cpp::ExtraProc<69>},
    {"Shrink to Top Right", &ieXtraTransitions_cpp::ExtraProc<70>},
    {"Shrink to Bottom Left", &ieXtraTransitions_cpp::ExtraProc<71>},
    {"Shrink to Bottom Right", &ieXtraTransitions_cpp::ExtraProc<72>},
    {"Shrink to Center", &ieXtraTransitions_cpp::ExtraProc<73>},
    {"Quarters Wipe in to Center", &ieXtraTransitions_cpp::ExtraProc<74>},
    {"Quarters Expand to Center", &ieXtraTransitions_cpp::ExtraProc<75>},
    {"Quarters Slide in to Center", &ieXtraTransitions_cpp::ExtraProc<76>},
    {"Curved Wipe from Left", &ieXtraTransitions_cpp::ExtraProc<77>},
    {"Curved Wipe from Right", &ieXtraTransitions_cpp::ExtraProc<78>},
    {"Curved Wipe from Top", &ieXtraTransitions_cpp::ExtraProc<79>},
    {"Curved Wipe from Bottom", &ieXtraTransitions_cpp::ExtraProc<80>},
    {"Bars in from Left", &ieXtraTransitions_cpp::ExtraProc<81>},
    {"Bars in from Right", &ieXtraTransitions_cpp::ExtraProc<82>},
    {"Bars from Top", &ieXtraTransitions_cpp::ExtraProc<83>},
    {"Bars from Bottom", &ieXtraTransitions_cpp::ExtraProc<84>},
    {"Bars Left then Right", &ieXtraTransitions_cpp::ExtraProc<85>},
    {"Bars Right then Left", &ieXtraTransitions_cpp::ExtraProc<86>},
    {"Bars Top then Bottom", &ieXtraTransitions_cpp::ExtraProc<87>},
    {"Bars Bottom then Top", &ieXtraTransitions_cpp::ExtraProc<88>},
    {"Bars from both Sides", &ieXtraTransitions_cpp::ExtraProc<89>},
    {"Bars from Top and Bottom", &ieXtraTransitions_cpp::ExtraProc<90>},
    {"Shredded from Left", &ieXtraTransitions_cpp::ExtraProc<91>},
    {"Shredded from Right", &ieXtraTransitions_cpp::ExtraProc<92>},
    {"Shredded from Top", &ieXtraTransitions_cpp::ExtraProc<93>},
    {"Shredded from Bottom", &ieXtraTransitions_cpp::ExtraProc<94>},
    {"Shredded from Top and Left", &ieXtraTransitions_cpp::ExtraProc<95>},
    {"Shredded from Top and Right", &ieXtraTransitions_cpp::ExtraProc<96>},
    {"Shredded from Bottom and Left", &ieXtraTransitions_cpp::ExtraProc<97>},
    {"Shredded from Bottom and Right", &ieXtraTransitions_cpp::ExtraProc<98>},
    {"Shredded from Horizon and Left", &ieXtraTransitions_cpp::ExtraProc<99>},
    {"Shredded from Horizon and Right", &ieXtraTransitions_cpp::ExtraProc<100>},
    {"Shredded from Top and Vertical Center", &ieXtraTransitions_cpp::ExtraProc<101>},
    {"Shredded from Bottom and Vertical Center", &ieXtraTransitions_cpp::ExtraProc<102>},
    {"Shredded to Center", &ieXtraTransitions_cpp::ExtraProc<103>},
    {"Shredded from Center", &ieXtraTransitions_cpp::ExtraProc<104>},
    {"Shredded in to Horizon", &ieXtraTransitions_cpp::ExtraProc<105>},
    {"Shredded in to Vertical Center", &ieXtraTransitions_cpp::ExtraProc<106>},
    {"Shredded out from Horizon", &ieXtraTransitions_cpp::ExtraProc<107>},
    {"Shredded out from Vertical Center", &ieXtraTransitions_cpp::ExtraProc<108>},
    {"Rectangular Shred", &ieXtraTransitions_cpp::ExtraProc<109>},
    {"Triangular Shred to Top Left", &ieXtraTransitions_cpp::ExtraProc<110>},
    {"Curved Wipe from Top Left", &ieXtraTransitions_cpp::ExtraProc<111>},
    {"Curved Wipe from Top Right", &ieXtraTransitions_cpp::ExtraProc<112>},
    {"Curved Wipe from Bottom Left", &ieXtraTransitions_cpp::ExtraProc<113>},
    {"Curved Wipe from Bottom Right", &ieXtraTransitions_cpp::ExtraProc<114>},
    {"Circular Wipe from Center", &ieXtraTransitions_cpp::ExtraProc<115>},
    {"Circular Wipe to Center", &ieXtraTransitions_cpp::ExtraProc<116>},
    {"Crisscross Wipe from Top Left", &ieXtraTransitions_cpp::ExtraProc<117>},
    {"Crisscross Wipe from Top Right", &ieXtraTransitions_cpp::ExtraProc<118>},
    {"Crisscross Wipe from Bottom Left", &ieXtraTransitions_cpp::ExtraProc<119>},
    {"Crisscross Wipe from Bottom Right", &ieXtraTransitions_cpp::ExtraProc<120>},
    {"Crisscross Wipe Bounce from Top Left", &ieXtraTransitions_cpp::ExtraProc<121>},
    {"Crisscross Wipe Bounce from Top Right", &ieXtraTransitions_cpp::ExtraProc<122>},
    {"Crisscross Wipe Bounce from Bottom Left", &ieXtraTransitions_cpp::ExtraProc<123>},
    {"Crisscross Wipe Bounce from Bottom Right", &ieXtraTransitions_cpp::ExtraProc<124>},
    {"Crisscross Wipe from Left Right and Top", &ieXtraTransitions_cpp::ExtraProc<125>},
    {"Crisscross Wipe from Left Right and Bottom", &ieXtraTransitions_cpp::ExtraProc<126>},
    {"Crisscross Wipe from Left Top and Bottom", &ieXtraTransitions_cpp::ExtraProc<127>},
    {"Crisscross Wipe from Top Left Right and Bottom", &ieXtraTransitions_cpp::ExtraProc<128>},
    {"Crisscross Wipe from Right Top and Bottom", &ieXtraTransitions_cpp::ExtraProc<129>},
    {"Crisscross Wipe from Bottom Left Top Right", &ieXtraTransitions_cpp::ExtraProc<130>},
    {"Wipe diagonal from Top Left", &ieXtraTransitions_cpp::ExtraProc<131>},
    {"Wipe diagonal from Top Right", &ieXtraTransitions_cpp::ExtraProc<132>},
    {"Wipe diagonal from Bottom Left", &ieXtraTransitions_cpp::ExtraProc<133>},
    {"Wipe diagonal from Bottom Right", &ieXtraTransitions_cpp::ExtraProc<134>},
    {"Diagonal Sweep Clockwise", &ieXtraTransitions_cpp::ExtraProc<135>},
    {"Diagonal Sweep Counter-Clockwise", &ieXtraTransitions_cpp::ExtraProc<136>},
    {"Sweep Clockwise", &ieXtraTransitions_cpp::ExtraProc<137>},
    {"Sweep Counter-Clockwise", &ieXtraTransitions_cpp::ExtraProc<138>},
    {"Starburst Clockwise from Center", &ieXtraTransitions_cpp::ExtraProc<139>},
    {"Rotational Rectangle", &ieXtraTransitions_cpp::ExtraProc<140>},
    {"Rotational Star", &ieXtraTransitions_cpp::ExtraProc<141>},
    {"Speckled Wipe from Left", &ieXtraTransitions_cpp::ExtraProc<142>},
    {"Speckled Wipe from Right", &ieXtraTransitions_cpp::ExtraProc<143>},
    {"Speckled Wipe from Top", &ieXtraTransitions_cpp::ExtraProc<144>},
    {"Speckled Wipe from Bottom", &ieXtraTransitions_cpp::ExtraProc<145>},
    {"Push Left and Slide out", &ieXtraTransitions_cpp::ExtraProc<146>},
    {"Push Right and Slide out", &ieXtraTransitions_cpp::ExtraProc<147>},
    {"Push up and Slide out", &ieXtraTransitions_cpp::ExtraProc<148>},
    {"Push down and Slide out", &ieXtraTransitions_cpp::ExtraProc<149>},
    {"Push and Squeeze Left", &ieXtraTransitions_cpp::ExtraProc<150>},
    {"Push and Squeeze Right", &ieXtraTransitions_cpp::ExtraProc<151>},
    {"Push and Squeeze up", &ieXtraTransitions_cpp::ExtraProc<152>},
    {"Push and Squeeze down", &ieXtraTransitions_cpp::ExtraProc<153>},
    {"Horizontal Blinds", &ieXtraTransitions_cpp::ExtraProc<154>},
    {"Vertical Blinds", &ieXtraTransitions_cpp::ExtraProc<155>},
    {"Uneven Blinds from Left", &ieXtraTransitions_cpp::ExtraProc<156>},
    {"Uneven Blinds from Right", &ieXtraTransitions_cpp::ExtraProc<157>},
    {"Uneven Blinds from Top", &ieXtraTransitions_cpp::ExtraProc<158>},
    {"Uneven Blinds from Bottom", &ieXtraTransitions_cpp::ExtraProc<159>},
    {"Rectangles from the Left", &ieXtraTransitions_cpp::ExtraProc<160>},
    {"Rectangles from the Right", &ieXtraTransitions_cpp::ExtraProc<161>},
    {"Rectangles from the Top", &ieXtraTransitions_cpp::ExtraProc<162>},
    {"Rectangles from the Bottom", &ieXtraTransitions_cpp::ExtraProc<163>},
};
// clang-format on

int32_t IETransitionPercent(int32_t Step) { return ieXtraTransitions_cpp::RoundEven(Step / 1024.0L * 100); }

// Offers the spans of effects made of one polygon without building a region. False means another
// kind of effect, such as 135 with its two triangles, and leaves Spans untouched. True with empty
// Spans means nothing to draw at this percentage.
bool IETransitionPolygonSpans(int32_t Type, const TRect& R, int32_t Flag, int32_t Percent, std::vector<RECT>& Spans) {
  using namespace ieXtraTransitions_cpp;
  const Frame f = Metrics(R, Flag, Percent);
  std::vector<POINT> polygon;
  if (!OnePolygonOf(Type, f, polygon)) return false;
  // Cleared here because FramePolygonSpans appends to what is there.
  Spans.clear();
  if (f.W > 0 && f.H > 0 && !polygon.empty()) FramePolygonSpans(polygon, f.W, f.H, Spans);
  return true;
}

// Progress is measured on the longer side and carried over to the shorter one in the frame's
// proportions. Both reach their full length exactly at 100 percent.
void IETransitionMetrics(const TRect& R, int32_t Flag, int32_t Percent, int32_t& Width, int32_t& Height,
                         int32_t& DoneX, int32_t& DoneY, int32_t& Unit) {
  Width = R.Right - R.Left;
  Height = R.Bottom - R.Top;
  const bool wide = Width >= Height;
  const int32_t L = wide ? Width : Height, S = wide ? Height : Width;
  // L is the divisor below, so a frame without extent gets zeros for the progress and Unit.
  if (L <= 0) {
    DoneX = DoneY = Unit = 0;
    return;
  }
  // MulDiv rounds to the nearest number and keeps the product in 64 bits. A frame of 201 x 100 at
  // 50 percent gives 100.5, so 101, and for the short side 101 * 100 / 201, so 50.
  const int32_t doneL = MulDiv(L, Percent, 100);
  const int32_t doneS = MulDiv(doneL, S, L);
  DoneX = wide ? doneL : doneS;
  DoneY = wide ? doneS : doneL;
  // Flag counts ninetieths of the longer side: 900 pixels with Flag 2 give a Unit of 20.
  Unit = MulDiv(L, Flag, 90);
}

void IEStretchDrawFlipped(TCanvas* Canvas, const TRect& DestRect, TBitmap* Bitmap, const TRect& SourceRect,
                          bool FlipHorizontal, bool FlipVertical) {
  TRect src = SourceRect;
  // The source is cut to the bitmap, but the destination is not reduced to match, so what remains
  // is stretched over the whole target.
  src.Left = std::max(src.Left, 0);
  src.Top = std::max(src.Top, 0);
  src.Right = std::min(src.Right, Bitmap->Width());
  src.Bottom = std::min(src.Bottom, Bitmap->Height());
  TRect dst = DestRect;
  // StretchBlt mirrors when the width is negative, so the edges change places, each moved out by
  // one pixel: 100..120 becomes 121 to 99, a width of -22.
  if (FlipHorizontal) {
    const int32_t l = dst.Left;
    dst.Left = dst.Right + 1;
    dst.Right = l - 1;
  }
  if (FlipVertical) {
    const int32_t t = dst.Top;
    dst.Top = dst.Bottom + 1;
    dst.Bottom = t - 1;
  }
  HDC dc = Canvas->Handle();
  SetStretchBltMode(dc, HALFTONE);
  StretchBlt(dc, dst.Left, dst.Top, dst.Right - dst.Left, dst.Bottom - dst.Top, Bitmap->Canvas()->Handle(), src.Left,
             src.Top, src.Right - src.Left, src.Bottom - src.Top, SRCCOPY);
}

// Angle is in radians, and the sine comes first in the results.
void IESinCos(long double Angle, long double& SinValue, long double& CosValue) {
  // One reduction of the angle for both (the same values as sinl and cosl).
  sincosl(Angle, &SinValue, &CosValue);
}

void IERotatePoints(std::vector<TPoint>& Points, int32_t CenterX, int32_t CenterY, long double Angle) {
  long double s, c;
  IESinCos(Angle, s, c);
  for (TPoint& p : Points) {
    // Both offsets are taken before p is overwritten, as each new coordinate needs the old x and
    // y.
    const long double dx = p.X - CenterX, dy = p.Y - CenterY;
    // With y pointing down a positive angle turns clockwise: a point 10 to the right of the centre
    // lands 10 below it after a quarter turn.
    p = TPoint(CenterX + ieXtraTransitions_cpp::RoundEven(dx * c - dy * s),
               CenterY + ieXtraTransitions_cpp::RoundEven(dx * s + dy * c));
  }
}

// The whole triangle, not cut to a frame. The caller owns the region.
HRGN IECreateTriangleRegion(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  const POINT p[3] = {{X1, Y1}, {X2, Y2}, {X3, Y3}};
  return CreatePolygonRgn(p, 3, WINDING);
}

// Uses the same points as the sweeps but keeps the full shape instead of cutting it to a frame.
// The caller frees the region.
HRGN IECreateSectorRegion(int32_t CenterX, int32_t CenterY, int32_t Radius, long double StartAngle,
                          long double EndAngle, int32_t Count) {
  const std::vector<POINT> p =
      ieXtraTransitions_cpp::SectorPoints(CenterX, CenterY, Radius, StartAngle, EndAngle, Count);
  return CreatePolygonRgn(p.data(), int(p.size()), WINDING);
}

namespace ieXtraTransitions_cpp {

// One axis of the bars: "along" is the length a bar covers (Width for the
// horizontal bars), "across" the extent the bars step over. Rect(pos, lo,
// hi) builds the bar of the axis: pos..pos+5 across, lo..hi along.
template <class MakeRect>
void AddBars(Rects& Region, int32_t A, int32_t Along, int32_t Across, int32_t Snap, int32_t Kind, MakeRect Rect) {
  if (Kind == 0) return;
  // A beyond the full length means the second pass: the first set of bars is complete, and A -
  // Along is the length of the set between them.
  const bool second = Along < A;
  // Closes the last short gap of the first pass at once. With Along = 200 and Snap = 20, A = 185
  // becomes 200.
  if (!second && Along < A + Snap) A = Along;
  // Bars are 5 thick and 10 apart, and the second pass starts at 5 to fill the gaps. The extra 5
  // in the limit is for that pass, which draws the completed bar at p - 5: with Across = 12,
  // stopping at 12 would lose the bar at 10.
  for (int64_t i = second ? 5 : 0; i < int64_t(Across) + 5; i += 10) {
    const int32_t p = int32_t(i);
    if (second) {
      AddRect(Region, Rect(p - 5, 0, Along));
      // For Along = 200 and A = 250 the new bar has length 50: 150..200 from the far end here,
      // 0..50 from the near end in the next branch.
      if (Kind == 1 || Kind == 4) AddRect(Region, Rect(p, 2 * Along - A, Along));
      else if (Kind == 2 || Kind == 5) AddRect(Region, Rect(p, 0, A - Along));
    } else {
      if (Kind == 1 || Kind == 5) AddRect(Region, Rect(p, Along - A, Along));
      else if (Kind == 2 || Kind == 4) AddRect(Region, Rect(p, 0, A));
      else if (Kind == 3) {
        AddRect(Region, Rect(p + 5, 0, A));
        AddRect(Region, Rect(p, Along - A, Along));
      }
    }
  }
}

}  // namespace ieXtraTransitions_cpp

// Unites the bars of both axes. A and B are the progress of the horizontal and the vertical bars
// and may run to twice the length. The caller owns the region.
HRGN IECreateBarsRegion(int32_t A, int32_t B, int32_t Width, int32_t Height, int32_t Snap, int32_t HorizontalKind,
                        int32_t VerticalKind) {
  using namespace ieXtraTransitions_cpp;
  Rects rgn;
  AddBars(rgn, A, Width, Height, Snap, HorizontalKind,
          [](int32_t p, int32_t lo, int32_t hi) { return TRect(lo, p, hi, p + 5); });
  // The second axis swaps Width and Height, and its lambda swaps the coordinates, so AddBars
  // itself needs no notion of direction.
  AddBars(rgn, B, Height, Width, Snap, VerticalKind,
          [](int32_t p, int32_t lo, int32_t hi) { return TRect(p, lo, p + 5, hi); });
  return rgn.ToRegion();
}

namespace ieXtraTransitions_cpp {

// A strip across rows p..q reaching lo..hi along the width, and one across
// columns p..q reaching lo..hi down the height.
TRect RowStrip(int32_t p, int32_t q, int32_t lo, int32_t hi) { return TRect(lo, p, hi, q); }
TRect ColumnStrip(int32_t p, int32_t q, int32_t lo, int32_t hi) { return TRect(p, lo, q, hi); }

// The difference of two draws lies between -(c - 1) and c - 1, with small values the most likely.
// Two statements fix which draw comes first; in one expression C++ would leave that open.
int32_t Jitter(int32_t c) {
  const int32_t a = Random(c);
  return a - Random(c);
}

template <class MakeRect>
void AddShreds(Rects& Region, int32_t A, int32_t Along, int32_t Across, int32_t Kind, MakeRect Rect) {
  if (Kind == 0) return;
  // Ends are ragged by up to a seventh of the length, for example 30 at 210. Once A has reached
  // the full length c is 0, so that the strips end straight and cover everything.
  const int32_t c = A < Along ? Along / 7 : 0;
  // Between 5 and 9, taken from the frame's size: 103 gives 8. It is not below the step of 5, so
  // neighbouring strips overlap or touch and leave no gaps.
  const int32_t thick = Across % 5 + 5;
  for (int64_t i = 0; i < Across; i += 5) {
    const int32_t p = int32_t(i), q = p + thick;
    switch (Kind) {
      case 1: AddRect(Region, Rect(p, q, Along - A + Jitter(c), Along)); break;
      case 2: AddRect(Region, Rect(p, q, 0, A + Jitter(c))); break;
      // Grows from the middle to both ends. Along = 200 and A = 100 without jitter give 50..100
      // and 100..150.
      case 3: {
        const int32_t j1 = Jitter(c), j2 = Jitter(c);
        AddRect(Region, Rect(p, q, (Along - A + j1) / 2, Along / 2));
        AddRect(Region, Rect(p, q, Along / 2, (Along + A + j2) / 2));
        break;
      }
      // Grows from both ends to the middle: the same numbers give 150..200 and 0..50. Each end has
      // its own jitter.
      case 4: {
        const int32_t j1 = Jitter(c), j2 = Jitter(c);
        AddRect(Region, Rect(p, q, Along - (A + j1) / 2, Along));
        AddRect(Region, Rect(p, q, 0, (A + j2) / 2));
        break;
      }
      default: break;
    }
  }
}

template <class MakeRect>
void AddSpeckles(Rects& Region, int32_t A, int32_t Along, int32_t Across, int32_t Kind, MakeRect Rect) {
  if (Kind != 1 && Kind != 2) return;
  // The speckled fringe ahead of the solid part is a tenth of the length deep. It vanishes when A
  // is complete, as N is then 0.
  const int32_t D = A < Along ? Along / 10 : 0;
  // A speckle is at least 2 pixels in size, which also keeps the loop's step S / 2 from becoming 0
  // and running forever.
  const int32_t S = std::max(D / 20, 2);
  // N is the number of speckle places in the fringe and T the nearer three quarters of them. Along
  // = 200 gives D = 20, S = 2, N = 10 and T = 7.
  const int32_t N = D / S, T = (3 * D / S) / 4;
  for (int64_t i = 0; i < Across; i += S / 2) {
    const int32_t p = int32_t(i);
    if (Kind == 1) AddRect(Region, Rect(p, p + S, Along - A, Along));
    else AddRect(Region, Rect(p, p + S, 0, A));
    for (int32_t k = N; k >= 1; --k) {
      // Thins the speckles out with distance. Up to place T a draw of 0 or 1 keeps the speckle,
      // beyond it just a 0. Place 7 is thus kept in 2 of 7 cases and place 8 in 1 of 8.
      if ((k <= T ? 1 : 0) < Random(k)) continue;
      // Place 1 touches the solid edge, and higher places lie further ahead of it in the direction
      // of travel.
      if (Kind == 1) AddRect(Region, Rect(p, p + S, Along - A - S * k, Along - A - S * k + S));
      else AddRect(Region, Rect(p, p + S, A + S * k - S, A + S * k));
    }
  }
}

}  // namespace ieXtraTransitions_cpp

// The strips depend on Random, so two calls with equal arguments can give different regions. The
// horizontal strips take their random numbers first. The caller owns the result.
HRGN IECreateRandomBarsRegion(int32_t A, int32_t B, int32_t Width, int32_t Height, int32_t HorizontalKind,
                              int32_t VerticalKind) {
  using namespace ieXtraTransitions_cpp;
  Rects rgn;
  AddShreds(rgn, A, Width, Height, HorizontalKind, RowStrip);
  AddShreds(rgn, B, Height, Width, VerticalKind, ColumnStrip);
  return rgn.ToRegion();
}

HRGN IECreateSpeckledRegion(int32_t A, int32_t B, int32_t Width, int32_t Height, int32_t HorizontalKind,
                            int32_t VerticalKind) {
  using namespace ieXtraTransitions_cpp;
  Rects rgn;
  AddSpeckles(rgn, A, Width, Height, HorizontalKind, RowStrip);
  // Width and Height change places for the second axis, while ColumnStrip turns the strips
  // upright.
  AddSpeckles(rgn, B, Height, Width, VerticalKind, ColumnStrip);
  return rgn.ToRegion();
}
