// The transition object of the views: creation, the tick, the curves, the
// end of a transition, the object's own step routines and pan and zoom.
#include "imagelib/proc/ietransitions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PICTORPROC_TRANSITIONS_AVX2 1
#else
#define PICTORPROC_TRANSITIONS_AVX2 0
#endif

#include "imagelib/core/pictorview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/ieXtraTransitions.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/CopyBytes.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

namespace pictorproc_Transitions_cpp {

TBitmap* NewFrameBitmap() {
  auto* b = new TBitmap();
  b->SetPixelFormat(pf24bit);
  b->SetSize(1, 1);
  return b;
}

// x * s >> 10 on unsigned values: s is 0..1024, x a size or a byte.
inline uint32_t Scale(uint32_t x, uint32_t s) { return uint32_t((uint64_t(x) * s) >> 10); }

// Rounds halves to even (the rounding mode is to nearest).
inline int32_t RoundEven(double v) { return int32_t(std::nearbyint(v)); }

#if PICTORPROC_TRANSITIONS_AVX2
// The bytes of BlendRow thirty-two at a time, in 16-bit lanes: with
// wa + wb = 1024, (a wa + b wb) >> 10 = a + floor((b - a) wb / 1024), and
// (b - a) 64 (within +-16320) times wb (at most 1024) taken >> 16 by the
// signed high-half multiply is that floor exactly. Unpacks and packs stay
// within each 128-bit half, so the bytes come back in order. Returns how
// many bytes it did.
__attribute__((target("avx2"))) size_t BlendRowAvx2(uint8_t* o, const uint8_t* a, const uint8_t* b, size_t n,
                                                    uint32_t wb) {
  const __m256i weight = _mm256_set1_epi16(int16_t(wb));
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i alo = _mm256_unpacklo_epi8(va, zero), ahi = _mm256_unpackhi_epi8(va, zero);
    const __m256i dlo = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(vb, zero), alo), 6);
    const __m256i dhi = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(vb, zero), ahi), 6);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i),
                        _mm256_packus_epi16(_mm256_add_epi16(alo, _mm256_mulhi_epi16(dlo, weight)),
                                            _mm256_add_epi16(ahi, _mm256_mulhi_epi16(dhi, weight))));
  }
  return i;
}
#endif

// n bytes: o[i] = (a[i] * wa + b[i] * wb) >> 10 with wa + wb = 1024 (every
// caller's weights are a Step and its rest to 1024), sixteen at a time with
// SSE2: each byte of a beside the same byte of b in 16-bit lanes, multiplied
// by (wa, wb) and added in pairs into 32-bit sums (both weights fit a signed
// 16-bit lane), which are the exact sums of the byte loop. Processors with
// AVX2 take thirty-two at a time first.
void BlendRow(uint8_t* o, const uint8_t* a, const uint8_t* b, size_t n, uint32_t wa, uint32_t wb) {
  size_t i = 0;
#if PICTORPROC_TRANSITIONS_AVX2
  if (cpufeatures::HasAVX2()) i = BlendRowAvx2(o, a, b, n, wb);
#endif
#if defined(__SSE2__)
  const __m128i weights = _mm_set1_epi32(int32_t(wa | (wb << 16)));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i lo = _mm_unpacklo_epi8(va, vb), hi = _mm_unpackhi_epi8(va, vb);
    const __m128i s0 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weights), 10);
    const __m128i s1 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weights), 10);
    const __m128i s2 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weights), 10);
    const __m128i s3 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weights), 10);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                     _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3)));
  }
#endif
  for (; i < n; ++i) o[i] = uint8_t((a[i] * wa + b[i] * wb) >> 10);
}

// Calls Fn(y) for the rows 0..Rows - 1 of a row table in the order of
// their memory, which a processor fetches ahead far better than falling
// addresses: bottom up for the bottom-up bitmaps.
template <class Fn>
void InMemoryOrder(const std::vector<uint8_t*>& Rows, Fn fn) {
  const size_t n = Rows.size();
  if (n > 1 && Rows[1] < Rows[0])
    for (size_t k = n; k-- > 0;) fn(k);
  else
    for (size_t k = 0; k < n; ++k) fn(k);
}

// Every byte of the W pixels of each row: (a * wa + b * wb) >> 10, with
// wa + wb = 1024.
void BlendRows(const std::vector<uint8_t*>& Out, const std::vector<uint8_t*>& A, const std::vector<uint8_t*>& B,
               int32_t W, uint32_t wa, uint32_t wb) {
  InMemoryOrder(Out, [&](size_t y) { BlendRow(Out[y], A[y], B[y], size_t(W) * 3, wa, wb); });
}

// Every byte: (colour * wc + pic * wp) >> 10, the colour given per channel
// (blue, green, red): the blend of a row of the colour with the picture.
void BlendColour(const std::vector<uint8_t*>& Out, const std::vector<uint8_t*>& Pic, int32_t W,
                 const uint8_t Colour[3], uint32_t wc, uint32_t wp) {
  std::vector<uint8_t> colourRow(size_t(W) * 3);
  for (size_t i = 0; i < colourRow.size(); ++i) colourRow[i] = Colour[i % 3];
  InMemoryOrder(Out, [&](size_t y) { BlendRow(Out[y], colourRow.data(), Pic[y], colourRow.size(), wc, wp); });
}

// The whole of From into To, both W x H: one transfer, which moves whole
// rows at vector speed.
void CopyWhole(TBitmap* To, TBitmap* From, int32_t W, int32_t H) {
  BitBlt(To->Canvas()->Handle(), 0, 0, W, H, From->Canvas()->Handle(), 0, 0, SRCCOPY);
}

}  // namespace pictorproc_Transitions_cpp

TIETransitionEffects::TIETransitionEffects(TIEView* Owner) : fOwner(Owner) {
  using namespace pictorproc_Transitions_cpp;
  fOldBitmap = NewFrameBitmap();
  fNewBitmap = NewFrameBitmap();
  fFrameBitmap = NewFrameBitmap();
  fTimer = new TTimer(Owner);
  fTimer->SetEnabled(false);
  fTimer->OnTimer = [this](TObject* Sender) { TimerTick(Sender); };
  fTimer->SetInterval(1);
}

TIETransitionEffects::~TIETransitionEffects() {
  fOldRows.clear();
  fNewRows.clear();
  fFrameRows.clear();
  delete fTimer;
  fTimer = nullptr;
  delete fOldBitmap;
  fOldBitmap = nullptr;
  delete fNewBitmap;
  fNewBitmap = nullptr;
  delete fFrameBitmap;
  fFrameBitmap = nullptr;
}

void TIETransitionEffects::Stop() {
  if (!fRunning || fTransitionType == iettNone) return;
  fTimer->SetEnabled(false);
  fRunning = false;
  fFrameBitmap->SetSize(1, 1);
  fOldBitmap->SetSize(1, 1);
  fNewBitmap->SetSize(1, 1);
  fPanZoomSource = nullptr;  // not ours: it may go once the transition ends
  fOwner->DecPaintLock();
  if (fUpdateOnStop) fOwner->Update();
  if (OnTransitionStop) OnTransitionStop(fOwner);
}

void TIETransitionEffects::TimerTick(TObject* Sender) {
  (void)Sender;
  if (!fRunning) return;
  if (OnTransitionStep) OnTransitionStep(fOwner, fStep);
  ++fFrameCount;
  DrawFrame(fStep);
  CopyToOwner(fFrameBitmap);
  const uint32_t elapsed = GetTickCount() - fStartTick;
  if (elapsed >= uint32_t(fDuration)) {
    if (fUpdateOnStop && fTransitionType != iettPanZoom) CopyToOwner(fNewBitmap);
    Stop();
  }
  fStep = StepAt(fTiming, elapsed, uint32_t(fDuration), fStep);
}

int32_t TIETransitionEffects::StepAt(TIETransitionTimingKind Timing, uint32_t Elapsed, uint32_t Duration,
                                     int32_t Current) {
  const double t = Duration == 0 ? 1.0 : double(Elapsed) / double(Duration);
  double v;
  switch (Timing) {
    case ietmLinear: v = t * 1024; break;
    case ietmExponential: v = std::exp(5 * t - 2.718) / 10 * 1024; break;
    case ietmLogarithmic:
      // ln(10t) has no value at t = 0 and is negative below t = 0.0066:
      // such a Step draws as the start.
      if (t <= 0) return 0;
      v = (std::log(10 * t) + 2.718) / 5 * 1024;
      break;
    default: return Current;
  }
  if (!(v < 1024)) return 1024;
  if (v < 0) return 0;
  return int32_t(v);
}

void TIETransitionEffects::CopyToOwner(TBitmap* Bitmap) {
  if (!fOwner->HandleAllocated()) return;
  HWND wnd = fOwner->Handle();
  HDC dc = GetDC(wnd);
  if (!dc) return;
  BitBlt(dc, 0, 0, fFrameWidth, fFrameHeight, Bitmap->Canvas()->Handle(), 0, 0, SRCCOPY);
  ReleaseDC(wnd, dc);
}

void TIETransitionEffects::RebuildRows() {
  const auto rows = [this](TBitmap* b, std::vector<uint8_t*>& out) {
    out.resize(size_t(fFrameHeight));
    for (int32_t y = 0; y < fFrameHeight; ++y) out[size_t(y)] = static_cast<uint8_t*>(b->ScanLine(y));
  };
  rows(fOldBitmap, fOldRows);
  rows(fNewBitmap, fNewRows);
  rows(fFrameBitmap, fFrameRows);
}

void TIETransitionEffects::Start(TBitmap* NewPicture, TIETransitionType Type, int32_t Duration,
                                 TIETransitionTimingKind Timing, bool UpdateOnStop) {
  // A pan and zoom comes through StartPanZoom, which sets its source first.
  const bool panZoom = Type == iettPanZoom && !NewPicture && fPanZoomSource;
  if (!panZoom) {
    if (!NewPicture) throw EInvalidOperation("A transition needs a new picture");
    if (Type == iettNone || Type == iettPanZoom || int32_t(Type) >= IETransitionTypeCount)
      throw EInvalidOperation("Transition type " + std::to_string(int32_t(Type)) +
                              " does not go from one picture to another");
  }
  if (Duration <= 0) throw EInvalidOperation("A transition needs a duration of at least 1 ms");
  if (int32_t(Timing) > ietmLogarithmic) throw EInvalidOperation("Unknown transition timing");
  const int32_t w = fOwner->ClientWidth(), h = fOwner->ClientHeight();
  if (w < 1 || h < 1) throw EInvalidOperation("The view has no area to show a transition in");
  if (fRunning) {
    TIEBitmap* source = fPanZoomSource;
    Stop();
    fPanZoomSource = source;
  }
  fFrameWidth = w;
  fFrameHeight = h;
  for (TBitmap* b : {fOldBitmap, fNewBitmap, fFrameBitmap}) {
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
  }
  // The old picture is what the window shows now (a caller may already have
  // given the view its new image: the paint lock keeps that off the screen
  // until the end).
  TCanvas* oc = fOldBitmap->Canvas();
  oc->Brush()->SetColor(fOwner->Background());
  oc->FillRect(TRect(0, 0, w, h));
  if (fOwner->HandleAllocated()) {
    HWND wnd = fOwner->Handle();
    if (HDC dc = GetDC(wnd)) {
      BitBlt(oc->Handle(), 0, 0, w, h, dc, 0, 0, SRCCOPY);
      ReleaseDC(wnd, dc);
    }
  }
  if (!panZoom) {
    fPanZoomSource = nullptr;
    // The new picture fills the frame, stretched when its size differs.
    TCanvas* nc = fNewBitmap->Canvas();
    if (NewPicture->Width() == w && NewPicture->Height() == h) {
      nc->Draw(0, 0, NewPicture);
    } else {
      SetStretchBltMode(nc->Handle(), HALFTONE);
      nc->StretchDraw(TRect(0, 0, w, h), NewPicture);
    }
  }
  fOwner->LockPaint();
  fTransitionType = Type;
  fDuration = Duration;
  fTiming = Timing;
  fUpdateOnStop = UpdateOnStop;
  RebuildRows();
  fStep = 0;
  fPreviousCount = 0;
  fStartTick = GetTickCount();
  fRunning = true;
  fTimer->SetEnabled(true);
}

void TIETransitionEffects::StartPanZoom(TIEBitmap* Source, const TRect& StartRect, const TRect& EndRect,
                                        int32_t Duration, TIETransitionTimingKind Timing, bool UpdateOnStop) {
  if (!Source || Source->Width() < 1 || Source->Height() < 1)
    throw EInvalidOperation("A pan and zoom needs a source image");
  if (fRunning) Stop();
  fPanZoomSource = Source;
  fPanZoomStart = StartRect;
  fPanZoomEnd = EndRect;
  try {
    Start(nullptr, iettPanZoom, Duration, Timing, UpdateOnStop);
  } catch (...) {
    fPanZoomSource = nullptr;
    throw;
  }
}

void TIETransitionEffects::DrawFrame(int32_t Step) {
  Step = std::clamp(Step, 0, 1024);
  if (!fRunning || fFrameRows.size() != size_t(fFrameHeight) || fFrameBitmap->Width() != fFrameWidth ||
      fFrameBitmap->Height() != fFrameHeight)
    return;  // idle: the row tables may point at freed rows
  const int32_t t = fTransitionType;
  if (t >= 1 && t <= 30)
    DrawOwnStep(Step);
  else if (t == iettPanZoom)
    StepPanZoom(Step);
  else
    DrawExtraStep(Step);
}

void TIETransitionEffects::DrawOwnStep(int32_t s) {
  using namespace pictorproc_Transitions_cpp;
  const int32_t W = fFrameWidth, H = fFrameHeight;
  const uint32_t us = uint32_t(s), ur = 1024u - us;
  TCanvas* frame = fFrameBitmap->Canvas();
  HDC fdc = frame->Handle();
  HDC ndc = fNewBitmap->Canvas()->Handle();
  HDC odc = fOldBitmap->Canvas()->Handle();
  const auto oldAtStart = [&] {
    if (s == 0) frame->Draw(0, 0, fOldBitmap);
  };
  const auto newRect = [&](int32_t x, int32_t y, int32_t w, int32_t h) { BitBlt(fdc, x, y, w, h, ndc, x, y, SRCCOPY); };
  const auto redLine = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    frame->Pen()->SetColor(TColor(255));
    frame->MoveTo(x1, y1);
    frame->LineTo(x2, y2);
  };
  const auto fade = [&](bool out, uint32_t k) {
    const TIEColorTripleRec bg = IETColorToTriple(fOwner->Background());
    const uint8_t c[3] = {bg.rgbtBlue, bg.rgbtGreen, bg.rgbtRed};
    if (out)
      BlendColour(fFrameRows, fOldRows, W, c, k, 1024u - k);
    else
      BlendColour(fFrameRows, fNewRows, W, c, 1024u - k, k);
  };
  const auto rowSegments = [&](const std::vector<uint8_t*>& A, int32_t aFrom, int32_t aCount,
                               const std::vector<uint8_t*>& B, int32_t bFrom) {
    InMemoryOrder(fFrameRows, [&](size_t y) {
      uint8_t* o = fFrameRows[y];
      copybytes::Copy(o, A[y] + size_t(aFrom) * 3, size_t(aCount) * 3);
      copybytes::Copy(o + size_t(aCount) * 3, B[y] + size_t(bFrom) * 3, size_t(W - aCount) * 3);
    });
  };
  const auto rowBlocks = [&](int32_t n, const std::vector<uint8_t*>& A, int32_t aFrom,
                             const std::vector<uint8_t*>& B, int32_t bFrom) {
    InMemoryOrder(fFrameRows, [&](size_t y) {
      const int32_t r = int32_t(y);
      copybytes::Copy(fFrameRows[y], r < n ? A[size_t(aFrom + r)] : B[size_t(bFrom + r - n)], size_t(W) * 3);
    });
  };
  switch (fTransitionType) {
    case iettCrossDissolve: BlendRows(fFrameRows, fOldRows, fNewRows, W, ur, us); break;
    case iettFadeOut: fade(true, us); break;
    case iettFadeIn: fade(false, us); break;
    case iettFadeOutIn:
      if (s < 512)
        fade(true, 2 * us);
      else
        fade(false, 2 * us - 1024);
      break;
    case iettLeftRight1:
    case iettLeftRight2: {
      oldAtStart();
      const int32_t x = int32_t(Scale(uint32_t(W), us));
      newRect(0, 0, x, H);
      if (fTransitionType == iettLeftRight2) redLine(x, 0, x, H);
      break;
    }
    case iettRightLeft1:
    case iettRightLeft2: {
      oldAtStart();
      const int32_t x = RoundEven(double(W) * ur / 1024);
      newRect(x, 0, RoundEven(double(s) * W / 1024), H);
      if (fTransitionType == iettRightLeft2) redLine(x, 0, x, H);
      break;
    }
    case iettUpDown1:
    case iettUpDown2: {
      oldAtStart();
      const int32_t y = RoundEven(double(s) * H / 1024);
      newRect(0, 0, W, y);
      if (fTransitionType == iettUpDown2) redLine(0, y, W, y);
      break;
    }
    case iettDownUp1:
    case iettDownUp2: {
      oldAtStart();
      const int32_t y = RoundEven(double(H) * ur / 1024);
      newRect(0, y, W, RoundEven(double(s) * H / 1024));
      if (fTransitionType == iettDownUp2) redLine(0, y, W, y);
      break;
    }
    case iettFromUpLeft:
    case iettFromUpRight:
    case iettFromBottomLeft:
    case iettFromBottomRight: {
      oldAtStart();
      const int32_t dx = int32_t(Scale(uint32_t(W), ur)), dy = int32_t(Scale(uint32_t(H), ur));
      const bool right = fTransitionType == iettFromUpRight || fTransitionType == iettFromBottomRight;
      const bool bottom = fTransitionType == iettFromBottomLeft || fTransitionType == iettFromBottomRight;
      frame->Draw(right ? dx : -dx, bottom ? dy : -dy, fNewBitmap);
      break;
    }
    case iettMoveLeftRight1: {
      const int32_t c = int32_t(Scale(uint32_t(W), us));
      rowSegments(fNewRows, W - c, c, fOldRows, 0);
      break;
    }
    case iettMoveLeftRight2: {
      const int32_t c = int32_t(Scale(uint32_t(W), us));
      rowSegments(fNewRows, 0, c, fOldRows, 0);
      break;
    }
    case iettMoveRightLeft1: {
      const int32_t d = int32_t(Scale(uint32_t(W), ur));
      rowSegments(fOldRows, W - d, d, fNewRows, 0);
      break;
    }
    case iettMoveRightLeft2: {
      const int32_t d = int32_t(Scale(uint32_t(W), ur));
      rowSegments(fOldRows, 0, d, fNewRows, 0);
      break;
    }
    case iettMoveUpDown1: {
      const int32_t n = int32_t(Scale(uint32_t(H), us));
      rowBlocks(n, fNewRows, H - n, fOldRows, 0);
      break;
    }
    case iettMoveUpDown2: {
      const int32_t n = int32_t(Scale(uint32_t(H), us));
      rowBlocks(n, fNewRows, 0, fOldRows, 0);
      break;
    }
    case iettMoveDownUp1: {
      const int32_t n = int32_t(Scale(uint32_t(H), ur));
      rowBlocks(n, fOldRows, H - n, fNewRows, 0);
      break;
    }
    case iettMoveDownUp2: {
      const int32_t n = int32_t(Scale(uint32_t(H), ur));
      rowBlocks(n, fOldRows, H - n, fNewRows, n);
      break;
    }
    case iettRandomPoints: {
      if (s == 0) {
        CopyWhole(fFrameBitmap, fOldBitmap, W, H);
        break;
      }
      const int32_t count = RoundEven(double(W) * s * (s / 180.0) / 1024);
      const int32_t fresh = count - fPreviousCount;
      fPreviousCount = count;
      for (int32_t y = 0; y < H; ++y) {
        uint8_t* o = fFrameRows[size_t(y)];
        const uint8_t* n = fNewRows[size_t(y)];
        for (int32_t k = 0; k < fresh; ++k) {
          const size_t x = size_t(Random(W)) * 3;
          o[x] = n[x];
          o[x + 1] = n[x + 1];
          o[x + 2] = n[x + 2];
        }
      }
      break;
    }
    case iettRandomBoxes: {
      if (s == 0) {
        frame->Draw(0, 0, fOldBitmap);
        break;
      }
      const double cells = double((int64_t(W) * H) / 64);
      const int32_t count = RoundEven(cells * s * (s / 180.0) / 1024);
      const int32_t fresh = count - fPreviousCount;
      fPreviousCount = count;
      for (int32_t k = 0; k < fresh; ++k) {
        const int32_t x = Random(W) & ~7;
        const int32_t y = Random(H) & ~7;
        BitBlt(fdc, x, y, 8, 8, ndc, x, y, SRCCOPY);
      }
      break;
    }
    case iettCenter1:
    case iettCenterZoom1: {
      oldAtStart();
      const int32_t x = W / 2 - int32_t(Scale(uint32_t(W / 2), us));
      const int32_t y = H / 2 - int32_t(Scale(uint32_t(H / 2), us));
      const int32_t w = int32_t(Scale(uint32_t(W), us)), h = int32_t(Scale(uint32_t(H), us));
      if (fTransitionType == iettCenter1) {
        newRect(x, y, w, h);
      } else {
        SetStretchBltMode(fdc, HALFTONE);
        StretchBlt(fdc, x, y, w, h, ndc, 0, 0, W, H, SRCCOPY);
      }
      break;
    }
    case iettCenter2:
    case iettCenterZoom2: {
      frame->Draw(0, 0, fNewBitmap);
      const int32_t x = W / 2 - int32_t(Scale(uint32_t(W / 2), ur));
      const int32_t y = H / 2 - int32_t(Scale(uint32_t(H / 2), ur));
      const int32_t w = int32_t(Scale(uint32_t(W), ur)), h = int32_t(Scale(uint32_t(H), ur));
      if (fTransitionType == iettCenter2) {
        BitBlt(fdc, x, y, w, h, odc, x, y, SRCCOPY);
      } else {
        SetStretchBltMode(fdc, HALFTONE);
        StretchBlt(fdc, x, y, w, h, odc, 0, 0, W, H, SRCCOPY);
      }
      break;
    }
    default: break;
  }
}

void TIETransitionEffects::DrawExtraStep(int32_t s) {
  if (s == 0) {
    pictorproc_Transitions_cpp::CopyWhole(fFrameBitmap, fOldBitmap, fFrameWidth, fFrameHeight);
    return;
  }
  const int32_t v = fTransitionType;
  if (v < 1 || v > IEExtraTransitionCount) return;
  // The rows made of one polygon: their pixels straight from the new
  // picture's rows, without a region and a clipped transfer.
  if (IETransitionPolygonSpans(v, TRect(0, 0, fFrameWidth, fFrameHeight), 1, IETransitionPercent(s), fSpans)) {
    // The spans run top to bottom: bottom up in memory order.
    const auto copySpan = [this](const RECT& r) {
      const size_t at = size_t(r.Left) * 3;
      copybytes::Copy(fFrameRows[size_t(r.Top)] + at, fNewRows[size_t(r.Top)] + at, size_t(r.Right - r.Left) * 3);
    };
    if (fFrameRows.size() > 1 && fFrameRows[1] < fFrameRows[0])
      std::for_each(fSpans.rbegin(), fSpans.rend(), copySpan);
    else
      std::for_each(fSpans.begin(), fSpans.end(), copySpan);
    return;
  }
  const TIEExtraTransitionProc proc = IEExtraTransitionTable[v - 1].Proc;
  if (!proc) return;
  TCanvas* c = fFrameBitmap->Canvas();
  SetStretchBltMode(c->Handle(), HALFTONE);
  proc(c, fOldBitmap, fNewBitmap, TRect(0, 0, fFrameWidth, fFrameHeight), 1, IETransitionPercent(s));
}

void TIETransitionEffects::StepPanZoom(int32_t s) {
  if (!fPanZoomSource) return;
  const int32_t W = fFrameWidth, H = fFrameHeight;
  const auto at = [s](int32_t a, int32_t b) { return int32_t(std::trunc(a - s * ((double(a) - b) / 1024))); };
  int32_t x1 = at(fPanZoomStart.Left, fPanZoomEnd.Left);
  int32_t y1 = at(fPanZoomStart.Top, fPanZoomEnd.Top);
  int32_t srcW = at(fPanZoomStart.Right, fPanZoomEnd.Right) - x1;
  int32_t srcH = at(fPanZoomStart.Bottom, fPanZoomEnd.Bottom) - y1;
  const int32_t sw = fPanZoomSource->Width(), sh = fPanZoomSource->Height();
  int32_t x = 0, y = 0, dstW = W, dstH = H;
  bool clipped = false;
  if (x1 < 0) {
    srcW += x1;
    x1 = 0;
    clipped = true;
  }
  if (srcW > sw) {
    srcW = sw;
    clipped = true;
  }
  // A rectangle reaching past the right or bottom edge is cut there too.
  if (int64_t(x1) + srcW > sw) {
    srcW = sw - x1;
    clipped = true;
  }
  if (y1 < 0) {
    srcH += y1;
    y1 = 0;
    clipped = true;
  }
  if (srcH > sh) {
    srcH = sh;
    clipped = true;
  }
  if (int64_t(y1) + srcH > sh) {
    srcH = sh - y1;
    clipped = true;
  }
  TCanvas* frame = fFrameBitmap->Canvas();
  if (clipped) {
    IEFitRectKeepAspect(srcW, srcH, W, H, x, y, dstW, dstH);
    if (auto* view = dynamic_cast<TPictorView*>(fOwner)) {
      view->PaintBackgroundTo(frame);
    } else {
      frame->Brush()->SetColor(fOwner->Background());
      frame->FillRect(TRect(0, 0, W, H));
    }
  }
  // Nothing of the source lies inside the rectangle: the background stays.
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
  fPanZoomSource->RenderToTBitmap(fFrameBitmap, x, y, dstW, dstH, x1, y1, srcW, srcH, 255, rfNone, iboCopy);
}

void IEFitRectKeepAspect(int32_t SrcWidth, int32_t SrcHeight, int32_t DstWidth, int32_t DstHeight, int32_t& X,
                         int32_t& Y, int32_t& Width, int32_t& Height) {
  X = Y = Width = Height = 0;
  if (SrcWidth == 0 || SrcHeight == 0 || DstWidth == 0 || DstHeight == 0) return;
  const double rw = double(SrcWidth) / DstWidth, rh = double(SrcHeight) / DstHeight;
  const double scale = rw > rh ? double(DstWidth) / SrcWidth : double(DstHeight) / SrcHeight;
  Width = pictorproc_Transitions_cpp::RoundEven(SrcWidth * scale);
  Height = pictorproc_Transitions_cpp::RoundEven(SrcHeight * scale);
  X = int32_t(std::trunc(DstWidth / 2.0 - Width / 2.0));
  Y = int32_t(std::trunc(DstHeight / 2.0 - Height / 2.0));
}
