#include "app/CropL.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CROPL_AVX2 1
#else
#define CROPL_AVX2 0
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#endif

#include "app/FormKit.h"
#include "app/Holst_rasm.h"
#include "app/MainUnit.h"
#include "gfx32/Gfx32_Transforms.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/Parallel.h"
#include "platform/vcl/Dialogs.h"

TCropLa* CropLa = nullptr;

namespace cropl_cpp {

// floor(X / 255) for 0 <= X < 65536, without a division.
inline uint32_t Div255(uint32_t X) { return (X + 1 + (X >> 8)) >> 8; }

#if CROPL_AVX2
// Sixteen channels widened to 16 bits, each v := v - floor(f v / 255) for
// its factor f in F.
__attribute__((target("avx2"))) inline __m256i Darken16Avx2(__m256i V, __m256i F) {
  const __m256i x = _mm256_mullo_epi16(V, F);
  const __m256i q =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)), 8);
  return _mm256_sub_epi16(V, q);
}

// D := S darkened by v - floor(A v / 255) in blue, green and red, alpha
// kept, eight pixels a step; returns how many of the Count pixels it did
// (a multiple of eight), the rest is the caller's.
__attribute__((target("avx2"))) size_t DarkenAvx2(TColor32* D, const TColor32* S, size_t Count, uint32_t A) {
  const short a = short(A);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i f = _mm256_setr_epi16(a, a, a, 0, a, a, a, 0, a, a, a, 0, a, a, a, 0);
  size_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + i));
    const __m256i lo = Darken16Avx2(_mm256_unpacklo_epi8(p, zero), f);
    const __m256i hi = Darken16Avx2(_mm256_unpackhi_epi8(p, zero), f);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}
#endif

// Dst := Src darkened as TMainForm::AdjustBrightness darkens by Amount, read
// and written in one pass over the rows (spread over the cores) instead of
// a copy and a second pass over it. The table of the channel values comes
// from AdjustBrightness itself, run on a ramp of the 256 greys; where the
// darkening is v - floor(|Amount| v / 255) for every v (as it is for a
// negative Amount) the pass computes that, which the compiler does on many
// channels at once, else it looks each channel up.
void DarkenedCopy(TBitmap32& Dst, const TBitmap32& Src, int32_t Amount) {
  TBitmap32 ramp;
  ramp.SetSizeForOverwrite(256, 1);
  for (uint32_t v = 0; v < 256; ++v) ramp.Bits()[v] = 0xFF000000u | v << 16 | v << 8 | v;
  TMainForm::AdjustBrightness(&ramp, Amount);
  uint8_t r[256], g[256], b[256];
  bool computed = Amount <= 0 && Amount >= -255;
  const uint32_t a = computed ? uint32_t(-Amount) : 0;
  for (uint32_t v = 0; v < 256; ++v) {
    const TColor32 c = ramp.Bits()[v];
    r[v] = uint8_t(c >> 16);
    g[v] = uint8_t(c >> 8);
    b[v] = uint8_t(c);
    const uint8_t mine = uint8_t(v - Div255(v * a));
    computed = computed && r[v] == mine && g[v] == mine && b[v] == mine;
  }
  const int32_t w = Src.Width(), h = Src.Height();
  Dst.SetSizeForOverwrite(w, h);
  if (Dst.Empty()) return;
  const TColor32* s = Src.Bits();
  TColor32* d = Dst.Bits();
  // Per byte of a pixel (blue, green, red, alpha): alpha is kept.
  const uint32_t factor[4] = {a, a, a, 0};
#if CROPL_AVX2
  const bool avx2 = cpufeatures::HasAVX2();
#endif
  ForEachRowBand(h, w, [&](int32_t First, int32_t Last) {
    const size_t begin = size_t(First) * size_t(w), end = size_t(Last) * size_t(w);
    if (computed) {
      size_t i = begin;
#if defined(__SSE2__)
      // Four pixels a step, each byte widened to 16 bits: a * v stays below
      // 65536 and so does Div255's sum.
      const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
      const __m128i f = _mm_setr_epi16(short(a), short(a), short(a), 0, short(a), short(a), short(a), 0);
      auto darken = [&](__m128i v) {
        const __m128i x = _mm_mullo_epi16(v, f);
        const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
        return _mm_sub_epi16(v, q);
      };
#if CROPL_AVX2
      if (avx2) i += DarkenAvx2(d + i, s + i, end - i, a);
#endif
      for (; i + 4 <= end; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i lo = darken(_mm_unpacklo_epi8(p, zero)), hi = darken(_mm_unpackhi_epi8(p, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
      }
#endif
      for (; i < end; ++i) {
        const auto* s8 = reinterpret_cast<const uint8_t*>(s + i);
        auto* d8 = reinterpret_cast<uint8_t*>(d + i);
        for (size_t k = 0; k < 4; ++k) d8[k] = uint8_t(s8[k] - Div255(s8[k] * factor[k]));
      }
      return;
    }
    for (size_t i = begin; i < end; ++i) {
      const TColor32 c = s[i];
      d[i] = (c & 0xFF000000u) | uint32_t(r[(c >> 16) & 0xFF]) << 16 | uint32_t(g[(c >> 8) & 0xFF]) << 8 |
             uint32_t(b[c & 0xFF]);
    }
  });
  CopyDrawSettings(Dst, Src);
  Dst.Changed();
}

}  // namespace cropl_cpp

using namespace cropl_cpp;

TCropLa::TCropLa(TComponent* AOwner) : TDialogBase(AOwner, "CropLa", "Crop", 593, 452) {
  Cropos = Place<TImgView32>(this, this, 8, 8, 577, 401, "Cropos");
  Cropos->SetBitmapAlign(baCenter);
  Cropos->SetColor(clBtnShadow);
  Button2 = AddButton("Button2", "OK", 422, 418, mrNone);
  Button2->SetDefault(true);
  Button4 = AddButton("Button4", "Cancel", 510, 418, mrCancel);
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

void TCropLa::FormActivate(TObject*) {
  // Activation comes again when a message box over the dialog closes: the
  // rectangle the user has drawn stays.
  if (FCropLayer) return;
  TBusyCursor busy;
  TBitmap32* view = Cropos->Bitmap();
  DarkenedCopy(*view, *MainForm->UnframedPicture, -130);
  const int32_t W = view->Width(), H = view->Height();
  const TRect vr = Cropos->GetViewportRect();
  const double cw = vr.Right - vr.Left, ch = vr.Bottom - vr.Top;
  if (W > 0 && H > 0 && cw > 0 && ch > 0) {
    const double scale = (double(W) / H >= cw / ch) ? cw / W : ch / H;
    Cropos->SetScale(float(scale / 1.1));
  }
  CreateCropLayer();
  FCropLayer->Tag = 3;
  const float w = float(W), h = float(H);
  FCropLayer->SetLocation(TFloatRectRec{w / 17, h / 17, w - w / 17, h - h / 17});
  SetSelection(FCropLayer);
  Cropos->Changed();
}

void TCropLa::CreateCropLayer() {
  auto* layer = Cropos->Layers()->Add<TPositionedLayer>();
  // Under the rubber band, which takes the mouse first.
  layer->SendToBack();
  const TRect vr = Cropos->GetViewportRect();
  const TPoint c = Cropos->ControlToBitmap(TPoint((vr.Left + vr.Right) / 2, (vr.Top + vr.Bottom) / 2));
  layer->SetLocation(TFloatRectRec{float(c.X - 32), float(c.Y - 32), float(c.X + 32), float(c.Y + 32)});
  layer->OnPaint = [this](TObject* s, TBitmap32* b) { PaintCropLayer(s, b); };
  layer->SetScaled(true);
  layer->SetMouseEvents(true);
  layer->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y) {
    LayerMouseDown(s, b, sh, x, y);
  };
  FCropLayer = layer;
}

void TCropLa::LayerMouseDown(TObject* Sender, TMouseButton, TShiftState, int32_t, int32_t) {
  SetSelection(dynamic_cast<TPositionedLayer*>(Sender));
}

void SelectWithRubberBand(TImgView32* View, TRubberbandLayer*& Band, TPositionedLayer*& Selection,
                          TPositionedLayer* Layer, TRubberbandResizingEvent OnResizing) {
  if (Layer == Selection) return;
  if (Band) {
    Band->SetChildLayer(nullptr);
    Band->SetLayerOptions(loNoUpdate);
    View->Invalidate();
  }
  Selection = Layer;
  if (!Layer) return;
  if (!Band) {
    Band = View->Layers()->Add<TRubberbandLayer>();
    Band->MinWidth = 1.0f;
    Band->MinHeight = 1.0f;
  } else {
    Band->BringToFront();
  }
  Band->SetChildLayer(Layer);
  Band->SetLayerOptions(loVisible | loMouseEvents | loNoUpdate);
  Band->OnResizing = std::move(OnResizing);
}

void TCropLa::SetSelection(TPositionedLayer* Layer) {
  SelectWithRubberBand(Cropos, FRubberBand, FSelection, Layer,
                       [](TObject*, const TFloatRectRec&, TFloatRectRec&, TRubberbandDragState, TShiftState) {});
}

void TCropLa::PaintCropLayer(TObject* Sender, TBitmap32* Buffer) {
  auto* layer = dynamic_cast<TPositionedLayer*>(Sender);
  if (!layer || Buffer->Empty()) return;
  const TFloatRectRec a = layer->GetAdjustedLocation();
  TRect r(Round(a.Left), Round(a.Top), Round(a.Right), Round(a.Bottom));
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, Buffer->Width());
  r.Bottom = std::min(r.Bottom, Buffer->Height());
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  // The part of the (darkened) view under the rectangle, brightened and
  // put back opaque: the photo shows bright inside the crop rectangle.
  TBitmap32 part;
  part.SetSize(r.Right - r.Left, r.Bottom - r.Top);
  BlockTransfer(&part, 0, 0, Buffer, r, dmOpaque, nullptr);
  TMainForm::AdjustBrightness(&part, 190);
  part.ResetAlpha();
  part.SetDrawMode(dmBlend);
  part.DrawToAt(Buffer, r.Left, r.Top);
}

TRect TCropLa::CropRect(const TFloatRectRec& Location, int32_t W, int32_t H) {
  double l = std::min(Location.Left, Location.Right), r = std::max(Location.Left, Location.Right);
  double t = std::min(Location.Top, Location.Bottom), b = std::max(Location.Top, Location.Bottom);
  l = std::clamp(l, 0.0, double(W));
  r = std::clamp(r, 0.0, double(W));
  t = std::clamp(t, 0.0, double(H));
  b = std::clamp(b, 0.0, double(H));
  const TRect rect(Round(l), Round(t), Round(r), Round(b));
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return TRect(0, 0, 0, 0);
  return rect;
}

void TCropLa::Button2Click(TObject*) {
  TMainForm* F = MainForm;
  TBitmap32* source = F->UnframedPicture.get();
  const TRect r = FCropLayer ? CropRect(FCropLayer->Location(), source->Width(), source->Height()) : TRect();
  // Nothing of the picture inside the rectangle: nothing to crop.
  if (r.Right <= r.Left || r.Bottom <= r.Top) {
    ModalResult = mrCancel;
    return;
  }
  if (MessageDlg("Frames may be deleted. Do you want to continue?", mtConfirmation, {mbOK, mbCancel}, 0) != mrOk) {
    ModalResult = mrCancel;
    return;
  }
  TBusyCursor busy;
  // The frames go and the background's pixels go to the undo step without
  // a copy, once the new pictures are had. The unframed picture becomes a
  // copy of the cropped background whatever the framing marker says; the
  // same pass that reads the rectangle out of it writes both.
  PlaceAsBackground(
      *F->ImgView->Bitmap(), source, r.Right - r.Left, r.Bottom - r.Top,
      [F, source]() -> const TBitmap32& {
        F->SelectLayer(nullptr);
        F->RubberBandLayer = nullptr;
        F->ImgView->Layers()->Clear();
        F->RecordCanvasUndo("", true);
        return *source;
      },
      -r.Left, -r.Top, 0, false);
  ModalResult = mrOk;
}

void TCropLa::FormClose(TObject*, TCloseAction&) {
  Cropos->Bitmap()->Delete();
  SetSelection(nullptr);
  if (FCropLayer) {
    FCropLayer->Free();
    FCropLayer = nullptr;
  }
}
